// Shift_JIS documents whose delimiter's byte can be the second byte of a
// character (a pipe or a caret): ポ is 83 7C, タ 83 5E, ソ 83 5C, 表 95 5C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/csv_document.h"
#include "document/merge.h"
#include "document/structural.h"
#include "document/tsv.h"
#include "document_fixtures.h"

namespace qv {
namespace {

std::string sjis(const std::u16string& text) {
  const Bytes b = buildEncoder("shift-jis")->encode(text);
  return std::string(b.begin(), b.end());
}

using Cells = std::vector<std::vector<std::u16string>>;

Cells cellsOf(const CsvDocument& doc) {
  Cells out(doc.rows());
  for (std::size_t r = 0; r < doc.rows(); ++r)
    for (std::size_t c = 0; c < doc.idx.fieldCount(r); ++c) out[r].push_back(doc.get(r, c));
  return out;
}

// Opened as the user opens them: the encoding detected, the delimiter
// detected or chosen.
TEST(ShiftJisDelimiter, CellsReadWhole) {
  const struct {
    const char* what;
    std::string file;
    std::optional<std::uint8_t> chosen;
    std::uint8_t delim;
    Cells cells;
  } cases[] = {
      {"a pipe file, CR LF, a quoted field holding a pipe",
       sjis(u"商品|価格|備考\r\nポテト|120|ソース\r\n表示|80|\"ポ|ソ\"\r\nポ|ポポ|ポ\r\n"), std::nullopt, '|',
       {{u"商品", u"価格", u"備考"}, {u"ポテト", u"120", u"ソース"}, {u"表示", u"80", u"ポ|ソ"}, {u"ポ", u"ポポ", u"ポ"}}},
      {"a caret file, LF, chosen", sjis(u"品名^数量\nタオル^3\n\"タ^ポ\"^5\nタ^\n"), '^', '^',
       {{u"品名", u"数量"}, {u"タオル", u"3"}, {u"タ^ポ", u"5"}, {u"タ", u""}}},
      {"a pair without a character keeps its pipe a delimiter", sjis(u"あ|い\n") + "\x85|x\n", '|', '|',
       {{u"あ", u"い"}, {u"\uFFFD", u"x"}}},
  };
  for (const auto& c : cases) {
    auto doc = CsvDocument::open(bytesOf(c.file), "t.txt", std::nullopt, nullptr, c.chosen);
    ASSERT_TRUE(doc) << c.what;
    EXPECT_EQ(doc->enc.name, "shift-jis") << c.what;
    EXPECT_EQ(doc->delimiter(), c.delim) << c.what;
    EXPECT_EQ(cellsOf(*doc), c.cells) << c.what;
    EXPECT_TRUE(doc->idx == indexCsv(doc->body(), Dialect(c.delim, true))) << c.what;
  }
}

// Texts are quoted where the index would otherwise split them: a second byte
// that is the delimiter's splits nothing.
TEST(ShiftJisDelimiter, FieldBytesQuoteOnlyRealDelimiters) {
  auto doc = CsvDocument::open(bytesOf(sjis(u"あ|い\r\n")), "t.txt", std::nullopt, nullptr, '|');
  ASSERT_EQ(doc->enc.name, "shift-jis");
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"ポ", "\x83|"},
      {u"ポテト", sjis(u"ポテト")},
      {u"タ^表", sjis(u"タ^表")},
      {u"a|b", "\"a|b\""},
      {u"ポ|", "\"\x83||\""},
      {u"ポ\"", "\"\x83|\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(text(doc->fieldBytes(c.text)), c.bytes) << sjis(c.text);
}

// Edits, structural edits, undo and saves: only what was asked for changes,
// byte for byte, and what was saved reads back the same.
TEST(ShiftJisDelimiter, EditsAndSavesKeepEveryOtherByte) {
  const std::string file = sjis(u"ポ|ソ|表\r\n\"ポ|\"|タ|x\r\nポポ|y|ポ\r\n");
  auto doc = openText(file);
  ASSERT_EQ(doc->delimiter(), '|');

  doc->set(0, 1, u"ポンチ");
  doc->set(2, 2, u"ソ|表");
  PlannedSave plan = doc->planSave();
  const std::string want = sjis(u"ポ|ポンチ|表\r\n\"ポ|\"|タ|x\r\nポポ|y|\"ソ|表\"\r\n");
  ASSERT_TRUE(plan.whole());
  EXPECT_EQ(text(plan.whole()), want);
  const VerifyResult v = doc->verifyPlanned(plan);
  EXPECT_TRUE(v.ng.empty()) << (v.ng.empty() ? "" : v.ng[0]);
  EXPECT_EQ(doc->markPlannedSaved(plan), std::optional(true));
  EXPECT_EQ(text(doc->u8), want);
  EXPECT_TRUE(doc->idx == indexCsv(doc->body(), doc->dialect())) << "moved in place as a fresh index reads it";
  auto reopened = openText(want);
  EXPECT_EQ(cellsOf(*reopened), cellsOf(*doc));
  EXPECT_EQ(reopened->get(2, 2), u"ソ|表");

  // A column out and back: the rows' other bytes are kept.
  ASSERT_EQ(deleteCols(*doc, 1, 1), Outcome::Changed);
  EXPECT_EQ(text(doc->u8), sjis(u"ポ|表\r\n\"ポ|\"|x\r\nポポ|\"ソ|表\"\r\n"));
  EXPECT_TRUE(doc->idx == indexCsv(doc->body(), doc->dialect()));
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), want);
  ASSERT_EQ(insertRows(*doc, 1, 1), Outcome::Changed);
  doc->set(1, 0, u"ポ");
  EXPECT_EQ(cellsOf(*doc)[2], (std::vector<std::u16string>{u"ポ|", u"タ", u"x"}));
  plan = doc->planSave();
  ASSERT_TRUE(plan.whole());
  EXPECT_EQ(text(plan.whole()), sjis(u"ポ|ポンチ|表\r\nポ||\r\n\"ポ|\"|タ|x\r\nポポ|y|\"ソ|表\"\r\n"));
}

// Copied rows, decoded whole, read as their cells; rows merged in from
// another pipe file split as the document's own.
TEST(ShiftJisDelimiter, CopiesAndMerges) {
  auto doc = openText(sjis(u"ポ|ソ\r\nタ|表\r\n"));
  ASSERT_EQ(doc->delimiter(), '|');
  const std::uint32_t rows[] = {0, 2}, cols[] = {0, 2};
  EXPECT_EQ(copyTsv(*doc, rows, cols), u"ポ\tソ\r\nタ\t表\r\n");

  auto other = CsvDocument::open(bytesOf(sjis(u"見出し|二\r\nポポ|ポ\r\n")), "o.txt", std::nullopt, nullptr, '|');
  ASSERT_TRUE(other);
  ASSERT_EQ(mergeProblem(*doc, *other), std::nullopt);
  mergeCsv(*doc, *other);
  EXPECT_EQ(cellsOf(*doc), (Cells{{u"ポ", u"ソ"}, {u"タ", u"表"}, {u"ポポ", u"ポ"}}));
  EXPECT_TRUE(doc->idx == indexCsv(doc->body(), doc->dialect()));
}

}  // namespace
}  // namespace qv
