// Duplicate rows: which rows are listed, and removing them as one step.
#include "document/dedupe.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "document_fixtures.h"

namespace qv {
namespace {

using Rows = std::vector<std::uint32_t>;

TEST(Dedupe, ListsLaterRowsWithEqualValues) {
  struct Case {
    const char* csv;
    Rows keys;
    std::size_t headerRows;
    Rows want;
  } cases[] = {
      {"a,1\nb,2\na,1\na,2\n", {}, 0, {2}},
      {"a,1\nb,2\na,1\na,2\n", {0}, 0, {2, 3}},
      {"a,1\nb,2\na,1\na,2\n", {1}, 0, {2, 3}},
      // values, not bytes: quoting and a short row's missing cell read as the text they give
      {"\"a\",x\na,\"x\"\na,\"\"\"x\"\"\"\n", {}, 0, {1}},
      {"a,\nb\na\n", {}, 0, {2}},
      // header rows are never compared nor removed, even when a later row repeats one
      {"h,h\nh,h\nx,y\nh,h\n", {}, 1, {3}},
      {"h,h\nh,h\n", {}, 2, {}},
      // keys beyond the columns read as empty
      {"a\nb\n", {5}, 0, {1}},
      // a length prefix keeps "ab","" apart from "a","b"
      {"ab,\na,b\n", {}, 0, {}},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv);
    EXPECT_EQ(duplicateRows(*doc, k.keys, k.headerRows), k.want) << k.csv;
  }
}

TEST(Dedupe, EditedCellsCountByTheirTextAndShiftJisByCharacters) {
  auto doc = openText("a,1\r\nb,1\r\nc,1\r\n");
  doc->set(1, 0, u"a");
  EXPECT_EQ(duplicateRows(*doc, {}, 0), Rows({1}));
  // 東京 twice in Shift_JIS, then a row that differs in its second byte pair
  auto sjis = openText("\x93\x8C\x8B\x9E\r\n\x93\x8C\x8B\x9E\r\n\x93\x8C\x8B\x9F\r\n");
  ASSERT_EQ(sjis->enc.name, "shift-jis");
  EXPECT_EQ(duplicateRows(*sjis, {}, 0), Rows({1}));
}

TEST(Dedupe, RemovesTheRowsAsOneStepKeepingEveryOtherByte) {
  const char* csv = "id,v\r\n1,x\r\n\"1\",x\r\n2,y\r\n1,x\r\n1,x";
  auto doc = openText(csv);
  const Rows gone = duplicateRows(*doc, {}, 1);
  ASSERT_EQ(gone, Rows({2, 4, 5}));
  ASSERT_EQ(deleteRowList(*doc, gone), Outcome::Changed);
  EXPECT_EQ(text(doc->u8), "id,v\r\n1,x\r\n2,y\r\n");
  EXPECT_EQ(doc->undoStack.size(), 1u);
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), csv);
  EXPECT_FALSE(doc->dirty());
  ASSERT_TRUE(doc->redo());
  EXPECT_EQ(text(doc->u8), "id,v\r\n1,x\r\n2,y\r\n");
}

TEST(Dedupe, EditMarkersFollowTheirRows) {
  auto doc = openText("a\na\nb\na\nc\n");
  doc->set(4, 0, u"d");
  ASSERT_EQ(deleteRowList(*doc, duplicateRows(*doc, {}, 0)), Outcome::Changed);
  EXPECT_EQ(text(doc->u8), "a\nb\nd\n");
  EXPECT_TRUE(doc->isDirty(2, 0));
  EXPECT_FALSE(doc->isDirty(1, 0));
}

// On random documents: the rows kept are exactly the first of each group of
// equal keys (a plain set as reference), and undo gives the bytes back.
TEST(Dedupe, RandomDocumentsAgainstAPlainReference) {
  std::mt19937 rng(20270102);
  // Undecodable bytes too: each reads as U+FFFD, so rows that differ only in them are duplicates.
  const char* values[] = {"a", "\"a\"", "b", "", "\"\"", "東", "\"x,y\"", "\"q\"\"\"", "\xFF", "\xFE", "\xE6\x9D"};
  const char* breaks[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 300; ++round) {
    std::string csv;
    const int rows = 1 + int(rng() % 30), cols = 1 + int(rng() % 3);
    const char* eol = breaks[rng() % 3];
    for (int r = 0; r < rows; ++r) {
      const int n = 1 + int(rng() % cols);
      for (int c = 0; c < n; ++c) csv += std::string(c ? "," : "") + values[rng() % (round % 2 ? 11 : 8)];
      if (r + 1 < rows || rng() % 2) csv += eol;
    }
    auto doc = openText(csv);
    const std::size_t header = rng() % 3;
    Rows keys;
    if (rng() % 2) keys.push_back(std::uint32_t(rng() % 3));
    if (doc->rows() > 1 && rng() % 3 == 0) doc->set(rng() % doc->rows(), 0, u"a");
    std::set<std::vector<std::u16string>> seen;
    Rows want;
    for (std::size_t r = header; r < doc->rows(); ++r) {
      std::vector<std::u16string> key;
      if (keys.empty())
        for (std::size_t c = 0; c < doc->cols(); ++c) key.push_back(doc->get(r, c));
      else
        key.push_back(keys[0] < doc->cols() ? doc->get(r, keys[0]) : u"");
      if (!seen.insert(key).second) want.push_back(std::uint32_t(r));
    }
    const Rows got = duplicateRows(*doc, keys, header);
    ASSERT_EQ(got, want) << csv;
    std::vector<std::vector<std::u16string>> kept;
    for (std::size_t r = 0; r < doc->rows(); ++r)
      if (!std::binary_search(want.begin(), want.end(), std::uint32_t(r))) {
        std::vector<std::u16string> row;
        for (std::size_t c = 0; c < doc->cols(); ++c) row.push_back(doc->get(r, c));
        kept.push_back(row);
      }
    const std::string before = text(doc->u8);
    const bool wasDirty = doc->dirty();
    if (got.empty()) continue;
    ASSERT_EQ(deleteRowList(*doc, got), Outcome::Changed);
    ASSERT_EQ(doc->rows(), kept.size()) << csv;
    for (std::size_t r = 0; r < kept.size(); ++r)
      for (std::size_t c = 0; c < kept[r].size(); ++c) ASSERT_EQ(doc->get(r, c), kept[r][c]) << csv;
    while (doc->canUndo()) ASSERT_TRUE(doc->undo());
    EXPECT_EQ(text(doc->u8), wasDirty ? text(doc->origU8) : before) << csv;
    EXPECT_FALSE(doc->dirty()) << csv;
  }
}

}  // namespace
}  // namespace qv
