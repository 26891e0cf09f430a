// Rows of given bytes put in and rows taken out in one op: the bytes written
// around line breaks, empty rows and the end of the data, and undo.
#include <gtest/gtest.h>

#include "document/row_splice.h"
#include "document_fixtures.h"

namespace qv {
namespace {

Bytes row(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct SpliceCase {
  const char* name;
  std::string before;
  std::vector<std::size_t> deleted;
  std::vector<RowsBefore> inserted;
  std::string after;
  std::size_t rows;
};

TEST(SpliceRows, BytesWritten) {
  const SpliceCase cases[] = {
      {"rows in the middle, the file's own line break", "a,b\r\nc,d\r\n", {}, {{1, {row("\"x\"\"\",1"), row("y,2")}}},
       "a,b\r\n\"x\"\"\",1\r\ny,2\r\nc,d\r\n", 4},
      {"at the end without a final line break", "a\nb", {}, {{2, {row("c")}}}, "a\nb\nc\n", 3},
      {"in front of a deleted row, taking its place", "a\nb\nc\n", {1}, {{1, {row("x")}}}, "a\nx\nc\n", 3},
      {"after a deleted run", "a\nb\nc\nd\n", {1, 2}, {{3, {row("x")}}}, "a\nx\nd\n", 3},
      {"deleted to the end", "a\nb\nc", {1, 2}, {}, "a\n", 1},
      {"several places at once", "a\nb\nc\n", {2}, {{0, {row("0")}}, {2, {row("y")}}, {3, {row("z")}}},
       "0\na\nb\ny\nz\n", 5},
      // An empty row after a CR would join it as one CR LF line break.
      {"an empty row after a CR", "a\nb\rc\n", {}, {{2, {row("")}}}, "a\nb\r\"\"\nc\n", 4},
      {"deleted rows between a CR and an empty row", "a\rb\n\nc\n", {1}, {}, "a\r\"\"\nc\n", 3},
  };
  for (const SpliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openText(c.before);
    ASSERT_EQ(spliceRows(*doc, c.deleted, c.inserted), Outcome::Changed);
    EXPECT_EQ(text(doc->u8), c.after);
    EXPECT_EQ(doc->rows(), c.rows);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(text(doc->u8), c.before);
  }
}

TEST(SpliceRows, NothingAfterAnUnclosedQuote) {
  auto doc = openText("a\n\"b\nc");
  EXPECT_EQ(spliceRows(*doc, {}, {{2, {row("x")}}}), Outcome::Unchanged);
  EXPECT_EQ(text(doc->u8), "a\n\"b\nc");
  EXPECT_EQ(spliceRows(*doc, {}, {}), Outcome::Unchanged);
}

}  // namespace
}  // namespace qv
