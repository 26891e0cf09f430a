/*
 * Runs sample bytes through detectEncoding and openHints together and checks the two hints that
 * come out: an encoding worth reopening with, and whether the content looks binary. The table test
 * feeds the detected encoding straight into openHints; the other test finds the hint kept on an
 * opened document, then reopens the same bytes under that label.
 */
#include <gtest/gtest.h>

#include "document_fixtures.h"
#include "encoding/encoder.h"
#include "encoding/hints.h"

namespace qv {
namespace {

std::string encoded(const char* label, const std::u16string& text) {
  const Bytes b = buildEncoder(label)->encode(text);
  return std::string(b.begin(), b.end());
}

TEST(OpenHints, Table) {
  const std::u16string japanese = u"品名,数量,備考\r\nりんご,3,青森産\r\nみかん,10,愛媛産\r\n";
  // Grown at least 100 bytes past the sample, so that the substr in the table really gets
  // kHintSampleBytes + 1 bytes.
  std::string manyRows = encoded("euc-jp", japanese);
  while (manyRows.size() < kHintSampleBytes + 100) manyRows += encoded("euc-jp", u"東京都,1,新宿区\r\n");
  struct Case {
    const char* what;
    // Rows holding NUL pass a length, as a plain literal would end at the first NUL; the PNG row
    // is 16 bytes.
    std::string bytes;
    bool manual;
    OpenHints expected;
  } cases[] = {
      {"EUC-JP text", encoded("euc-jp", japanese), false, {"euc-jp", false}},
      {"EUC-JP past the sample, cut inside a character", manyRows.substr(0, kHintSampleBytes + 1), false,
       {"euc-jp", false}},
      {"EUC-JP chosen by the user", encoded("euc-jp", japanese), true, {"", false}},
      {"Shift_JIS text", encoded("shift-jis", japanese), false, {"", false}},
      {"Shift_JIS half-width katakana", encoded("shift-jis", u"ｶﾀｶﾅ,ﾃｽﾄ\r\n漢字,かな\r\n"), false, {"", false}},
      {"UTF-8 text", encoded("utf-8", japanese), false, {"", false}},
      {"ISO-2022-JP text", "\x1B$BEl5~\x1B(B,1\r\n\x1B$B;M9q\x1B(B,2\r\n", false, {"iso-2022-jp", false}},
      {"a PNG image", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), false, {"", true}},
      {"an xlsx workbook", std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml", false, {"", true}},
      {"NUL bytes among the text", std::string("a,b\0\0\0\x01\x02,c\n", 12), false, {"", true}},
      {"UTF-16 without a byte-order mark", std::string("a\0,\0b\0\n\0", 8), false, {"", true}},
      {"one stray control byte in a table", "a,b\n1,\x07\n" + std::string(200, 'x') + "\n", false, {"", false}},
      {"ASCII", "a,b\n1,2\n", false, {"", false}},
  };
  for (const Case& c : cases) {
    const SharedBytes bytes = bytesOf(c.bytes);
    const EncodingInfo enc = detectEncoding(bytes->view());
    const OpenHints got = openHints(bytes->view(), enc, c.manual);
    // The detected label is printed because openHints depends on it.
    EXPECT_EQ(got.reopenAs, c.expected.reopenAs) << c.what << " (" << enc.label << ")";
    EXPECT_EQ(got.binary, c.expected.binary) << c.what << " (" << enc.label << ")";
  }
}

TEST(OpenHints, KeptByTheDocument) {
  const auto doc = CsvDocument::open(bytesOf(encoded("euc-jp", u"東京,大阪\n名古屋,京都\n")), "e.csv");
  // Detection takes this short EUC-JP text for Shift_JIS, which is what the hint corrects.
  EXPECT_EQ(doc->enc.name, "shift-jis");
  EXPECT_EQ(doc->hints.reopenAs, "euc-jp");
  // Naming the encoding counts as the user's choice, so no hint follows.
  const auto chosen = CsvDocument::open(doc->u8, "e.csv", "euc-jp");
  EXPECT_EQ(chosen->hints.reopenAs, "");
  EXPECT_EQ(chosen->get(1, 0), u"名古屋");
}

}  // namespace
}  // namespace qv
