/*
 * Checks the encoders that turn UTF-16 text into file bytes, one shared encoder per label. Tables
 * pin exact bytes, including the ? or U+FFFD written for what cannot be encoded, and has() and
 * unrepresentableCount() are held to the same limits. A sweep then sends each writable BMP
 * character through encode and back through decode, which ties the encoders to the decoders.
 */
#include <gtest/gtest.h>

#include "encoding/decode.h"
#include "encoding/encoder.h"

namespace qv {
namespace {

TEST(Encoder, Bytes) {
  // The private-use pair tests both ends of a range: E000..E757 is 1880 code points, which is 10
  // lead bytes F0..F9 times 188 trail bytes, so the ends land on F0 40 and F9 FC.
  const struct {
    const char* label;
    std::u16string text;
    Bytes bytes;
  } cases[] = {
      {"utf-8", u"a,あ", {'a', ',', 0xE3, 0x81, 0x82}},
      {"utf-8", u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
      {"utf-8", u"\u00A5\u0080", {0xC2, 0xA5, 0xC2, 0x80}},
      {"utf-8", u"a\xD800" u"b", {'a', 0xEF, 0xBF, 0xBD, 'b'}},  // lone surrogate: U+FFFD
      {"shift-jis", u"A", {0x41}},
      {"shift-jis", u"\uFF71", {0xB1}},
      {"shift-jis", u"あ", {0x82, 0xA0}},
      {"shift-jis", u"\u2252", {0x87, 0x90}},  // not 81 E0: the last pair probed wins
      {"shift-jis", u"\uFFE2", {0xFA, 0x54}},  // not 81 CA
      {"shift-jis", u"\u2170", {0xFA, 0x40}},  // not EE EF
      {"shift-jis", u"\u00A5\u203E", {0x3F, 0x3F}},
      {"shift-jis", u"\u0080\\~", {0x80, 0x5C, 0x7E}},
      {"shift-jis", u"\uE000\uE757", {0xF0, 0x40, 0xF9, 0xFC}},
      {"shift-jis", u"a\U0001F600b", {'a', 0x3F, 'b'}},  // one ? for the pair
      {"shift-jis", u"\xDC00", {0x3F}},
      {"euc-jp", u"あ", {0xA4, 0xA2}},
      {"euc-jp", u"\uFF71", {0x8E, 0xB1}},
      {"euc-jp", u"\u02D8", {0x3F}},  // JIS X 0212 is never written
      {"euc-jp", u"\u0080", {0x3F}},
      {"iso-2022-jp", u"\u3042", {0x3F}},
      {"iso-2022-jp", u"a,b", {0x61, 0x2C, 0x62}},
      {"iso-2022-jp", u"\x1B\x0E\x0F\x7F", {0x3F, 0x3F, 0x3F, 0x7F}},
  };
  for (const auto& c : cases) {
    const auto encoder = buildEncoder(c.label);
    ASSERT_TRUE(encoder) << c.label;
    // c refers into the array, so the pointer difference is the index of the failing case.
    EXPECT_EQ(encoder->encode(c.text), c.bytes) << c.label << " case " << (&c - cases);
  }
}

TEST(Encoder, HasAndUnrepresentableCount) {
  const struct {
    const char* label;
    char32_t cp;
    bool has;
  } cases[] = {
      {"utf-8", 0x10FFFF, true},  {"utf-8", 0xD800, false},     {"utf-8", 0x110000, false},
      {"shift-jis", 'A', true},   {"shift-jis", 0x00A5, false}, {"shift-jis", 0x203E, false},
      {"shift-jis", 0x2252, true}, {"shift-jis", 0x1F600, false}, {"shift-jis", 0xFFFD, false},
      {"euc-jp", 0x3042, true},   {"euc-jp", 0x02D8, false},    {"iso-2022-jp", 0x1B, false},
      {"iso-2022-jp", 0x7F, true}, {"iso-2022-jp", 0x3042, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(buildEncoder(c.label)->has(c.cp), c.has) << c.label << " U+" << std::hex << unsigned(c.cp);

  // The surrogate pair counts once and the yen sign once; a and あ can be written.
  EXPECT_EQ(buildEncoder("shift-jis")->unrepresentableCount(u"aあ\U0001F600¥"), 2u);
  EXPECT_EQ(buildEncoder("utf-8")->unrepresentableCount(u"aあ\U0001F600¥"), 0u);
  // Low before high is not a pair, so each half counts by itself.
  EXPECT_EQ(buildEncoder("utf-8")->unrepresentableCount(u"\xDC00\xD800"), 2u);
}

TEST(Encoder, SharedPerLabel) {
  // Compares pointers: the same label must yield the same object, not just an equal one.
  EXPECT_EQ(buildEncoder("euc-jp"), buildEncoder("euc-jp"));
  EXPECT_NE(buildEncoder("euc-jp"), buildEncoder("shift-jis"));
  // Labels match exactly, so the display spelling finds no encoder and gives null.
  EXPECT_EQ(buildEncoder("Shift_JIS"), nullptr);
  EXPECT_EQ(buildEncoder(""), nullptr);
}

// Whatever an encoder writes reads back, through the decoder of the same
// label, as the character it was given; and every character the decoder can
// give for a probed sequence is writable.
TEST(Encoder, WrittenCharactersReadBack) {
  for (const char* label : {"shift-jis", "euc-jp", "iso-2022-jp"}) {
    const auto encoder = buildEncoder(label);
    const Encoding encoding = *encodingForLabel(label);
    std::size_t writable = 0;
    // Stopping at FFFF keeps each code point in a single char16_t, as the one-unit text below
    // needs.
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      if (!encoder->has(cp)) continue;
      ++writable;
      const std::u16string text(1, char16_t(cp));
      const Bytes bytes = encoder->encode(text);
      // This also catches a character that has() accepts but encode() replaces, since the ? would
      // read back as a different character.
      ASSERT_EQ(decode(encoding, bytes), text) << label << " U+" << std::hex << unsigned(cp);
    }
    if (std::string_view(label) == "iso-2022-jp") EXPECT_EQ(writable, 125u);  // ASCII less SO, SI, ESC
    else EXPECT_GT(writable, 7000u) << label;
  }
}

TEST(BomBytes, PerLabel) {
  EXPECT_EQ(bomBytes("utf-8"), (Bytes{0xEF, 0xBB, 0xBF}));
  EXPECT_EQ(bomBytes("utf-16le"), (Bytes{0xFF, 0xFE}));
  EXPECT_EQ(bomBytes("utf-16be"), (Bytes{0xFE, 0xFF}));
  // An upper-case label gets no mark either, because matching is by exact spelling.
  for (auto label : {"shift-jis", "euc-jp", "iso-2022-jp", "", "UTF-8"}) EXPECT_TRUE(bomBytes(label).empty()) << label;
}

}  // namespace
}  // namespace qv
