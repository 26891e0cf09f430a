// Before a block is written over: the first cell whose replacement would drop
// more than a threshold of the file's bytes, or the unclosed quote's field.
#include "document/large_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_fixtures.h"

namespace qv {
namespace {

TEST(LargeCells, TheFirstBigCellOrTheUnclosedQuoteOfTheBlock) {
  const std::string wide(40, 'w');
  // Row 1 holds a 42-byte quoted field in column B; row 3 ends the file in an unclosed quote.
  const std::string csv = "a,b,c\nd,\"" + wide + "\",f\ng,h,i\nj,\"k,l\nm\n";
  const auto doc = openText(csv);
  ASSERT_EQ(doc->rows(), 4u);
  struct Case {
    const char* name;
    std::vector<std::uint32_t> rows, cols;
    std::size_t threshold;
    bool found;
    LargeCell want;
  } cases[] = {
      {"the wide cell", {0, 4}, {0, 3}, 30, true, {1, 1, 42, false}},
      {"its row, another column", {1, 2}, {2, 3}, 30, false, {}},
      {"a gap of columns passes over it", {0, 3}, {0, 1, 2, 3}, 30, false, {}},
      {"the unclosed quote, whatever its size", {2, 4}, {0, 3}, 1000, true, {3, 1, 7, true}},
      {"rows past the document", {4, 9}, {0, 3}, 0, false, {}},
      {"columns past the document", {0, 4}, {3, 9}, 0, false, {}},
      {"a small threshold finds the first cell", {0, 1}, {1, 2}, 0, true, {0, 1, 1, false}},
      {"no runs", {}, {0, 3}, 0, false, {}},
  };
  for (const Case& k : cases) {
    const auto got = largeCellIn(*doc, k.rows, k.cols, k.threshold);
    ASSERT_EQ(got.has_value(), k.found) << k.name;
    if (!got) continue;
    EXPECT_EQ(got->row, k.want.row) << k.name;
    EXPECT_EQ(got->col, k.want.col) << k.name;
    EXPECT_EQ(got->bytes, k.want.bytes) << k.name;
    EXPECT_EQ(got->unclosed, k.want.unclosed) << k.name;
  }
}

}  // namespace
}  // namespace qv
