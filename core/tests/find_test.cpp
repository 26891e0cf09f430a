// Find and replace over a document: which cells are listed, and what a
// replacement writes.
#include "document/find.h"

#include <gtest/gtest.h>

#include "document_fixtures.h"
#include "text/case_map.h"

namespace qv {
namespace {

CellList pairs(std::initializer_list<std::uint32_t> v) { return CellList(v); }

TEST(Find, ListsMatchingCellsInReadingOrder) {
  struct Case {
    const char* csv;
    std::u16string query;
    CellList want;
  } cases[] = {
      {"xAbx,AB,ab\nzz,a b,\n", u"ab", pairs({0, 0, 0, 1, 0, 2})},
      {"a.b,axb\n", u"a.b", pairs({0, 0})},
      {"x\n", u"", pairs({})},
      // quoted content reads with its quotes undoubled; a short row's missing cells never match
      {"\"say \"\"hi\"\"\",q\nhi\n", u"\"hi\"", pairs({0, 0})},
      // ASCII cells and decoded ones alike; U+0130 lower-cases to i and a combining dot
      {"\xC4\xB0stanbul,ISTANBUL\n", u"i", pairs({0, 0, 0, 1})},
      {"\xC4\xB0stanbul,ISTANBUL\n", u"i\u0307s", pairs({0, 0})},
      // a capital sigma at a word's end reads as the final form
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3,\xCE\xA3\xCE\x91\n", u"\u03C3", pairs({0, 1})},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3,\xCE\xA3\xCE\x91\n", u"\u03C2", pairs({0, 0})},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv);
    EXPECT_EQ(findCells(*doc, k.query), k.want) << k.csv;
  }
}

TEST(Find, ShiftJisCellsAndEditedTextsIncludingCellsPastARowsEnd) {
  // 東京,ＡＢＣ / 大阪 (a short row), Shift_JIS
  auto doc = openText("\x93\x8C\x8B\x9E,\x82\x60\x82\x61\x82\x62\r\n\x91\xE5\x8D\xE3\r\n");
  ASSERT_EQ(doc->enc.name, "shift-jis");
  EXPECT_EQ(findCells(*doc, u"\uFF41\uFF42"), pairs({0, 1}));  // ａｂ
  doc->set(0, 0, u"大阪府");
  doc->set(1, 1, u"大阪");
  EXPECT_EQ(findCells(*doc, u"大阪"), pairs({0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(findCells(*doc, u"東京"), pairs({}));
}

TEST(Replace, LiteralTextsComparedByUpperCase) {
  struct Case {
    std::u16string text, find, rep, want;
  } cases[] = {
      {u"a.b axb", u"a.b", u"$&", u"$& axb"},
      {u"abcABC", u"abc", u"x", u"xx"},
      {u"(a+)[b]", u"(A+)[B]", u"$1\\", u"$1\\"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"ＡＢｃ", u"ａｂＣ", u"-", u"-"},
      // ſ upper-cases to S, but a non-ASCII character never matches an ASCII one
      {u"\u017Fs", u"s", u"t", u"\u017Ft"},
      {u"abc", u"", u"x", u"abc"},
  };
  for (const Case& k : cases) EXPECT_EQ(replaceLiteral(k.text, k.find, k.rep), k.want);
}

TEST(Replace, WritesOnlyChangedCellsAsOneStep) {
  auto doc = openText("ab,AB,x\n\"aB\",b,ab\n");
  const CellList listed = findCells(*doc, u"ab");
  ASSERT_EQ(listed, pairs({0, 0, 0, 1, 1, 0, 1, 2}));
  const auto before = text(doc->u8);
  ReplaceResult r = replaceInCells(*doc, listed, u"ab", u"ab-ab");
  EXPECT_EQ(r.written, 4u);
  EXPECT_EQ(doc->get(1, 0), u"ab-ab");
  // every cell still holds the query, so all stay listed
  EXPECT_EQ(r.matches, listed);
  EXPECT_EQ(doc->undoStack.size(), 1u);
  ASSERT_TRUE(doc->undo());
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(text(doc->u8), before);

  // a cell whose text the replacement leaves as it was is neither written nor counted
  doc->set(0, 2, u"ab");
  r = replaceInCells(*doc, findCells(*doc, u"ab"), u"AB", u"ab");
  EXPECT_EQ(r.written, 2u);  // AB and aB
  r = replaceInCells(*doc, findCells(*doc, u"ab"), u"ab", u"z");
  EXPECT_EQ(r.written, 5u);
  EXPECT_EQ(r.matches, pairs({}));
  EXPECT_EQ(findCells(*doc, u"ab"), pairs({}));
}

}  // namespace
}  // namespace qv
