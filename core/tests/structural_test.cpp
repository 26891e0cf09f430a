// Row and column edits, sorting, column moves and merging: the bytes they
// write, the markers they move, and undo giving back the exact bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "document/merge.h"
#include "document_fixtures.h"
#include "document/structural.h"

namespace qv {
namespace {


// Reads one column top to bottom, ending each value with a bar, so a single string shows order,
// row count and empty values: "h||9|" is three rows with the middle one empty.
std::u16string columnOf(const CsvDocument& doc, std::size_t col) {
  std::u16string out;
  for (std::size_t r = 0; r < doc.rows(); ++r) out += doc.get(r, col) + u"|";
  return out;
}

using Edit = std::function<Outcome(CsvDocument&)>;

// One table row: the edit runs on a document opened from before, and after is compared with the
// whole of its bytes. The row count is given separately because the bytes alone don't show how the
// index splits them, for example around a CR followed by an LF.
struct Case {
  const char* name;
  std::string before;
  Edit edit;
  std::string after;
  std::size_t rows;  // after the edit
};

// skip is the number of rows at the top that stay in place, so 1 keeps a header. The tests pass {}
// where they want a plain ascending text sort of all rows.
SortOptions sortBy(bool desc, bool numeric, std::int64_t skip) { return SortOptions{desc, numeric, skip}; }

// Each edit writes exactly these bytes, keeps the rows the table says, is one
// undo step back to the original bytes and a clean document, and one redo
// forward again.
TEST(Structural, BytesWritten) {
  // Run lists are start and end pairs with the end left out: {1,2, 2,3, 2,9} on four rows removes
  // rows 1 to 3. The last argument of moveCols is where the block starts afterwards, so moving
  // column 1 to 3 turns a,b,c,d,e into a,c,d,b,e; a row too short for that takes it at its end
  // (A,C,B), and one without the moved columns stays as it is. A bare empty row is written as ""
  // where its line break would complete a preceding CR, or where it is last with no break and
  // would vanish.
  const Case cases[] = {
      {"insert rows at the top", "a,b\r\nc,d\r\n", [](auto& d) { return insertRows(d, 0, 2); },
       ",\r\n,\r\na,b\r\nc,d\r\n", 4},
      {"append ends the last line first", "a,b", [](auto& d) { return insertRows(d, 1, 1); }, "a,b\r\n,\r\n", 2},
      {"rows into an empty document", "", [](auto& d) { return insertRows(d, 0, 2); }, "\r\n\r\n", 2},
      {"insert position clamped", "a\nb\n", [](auto& d) { return insertRows(d, 99, 1); }, "a\nb\n\n", 3},
      {"new empty row after a lone CR", "a\nb\rc\n", [](auto& d) { return insertRows(d, 2, 1); },
       "a\nb\r\"\"\nc\n", 4},
      {"an empty row after new CR rows keeps its own line", "a\rb\n\n", [](auto& d) { return insertRows(d, 2, 1); },
       "a\rb\n\r\"\"\n", 4},
      {"delete a middle row", "a\nb\n", [](auto& d) { return deleteRows(d, 1, 1); }, "a\n", 1},
      {"delete every row", "\xEF\xBB\xBF" "a\nb\n", [](auto& d) { return deleteRows(d, 0, 2); }, "\xEF\xBB\xBF", 0},
      {"delete clamps the count", "a\nb\nc", [](auto& d) { return deleteRows(d, 1, 50); }, "a\n", 1},
      {"empty row would join a CR", "a\rb\n\nc\n", [](auto& d) { return deleteRows(d, 1, 1); },
       "a\r\"\"\nc\n", 3},
      {"delete two runs, the row between kept", "a\nb\nc\nd\ne\n",
       [](auto& d) { return deleteRowRuns(d, std::array<std::uint32_t, 4>{0, 1, 2, 4}); }, "b\ne\n", 2},
      {"touching and overlapping runs join", "a\nb\nc\nd\n",
       [](auto& d) { return deleteRowRuns(d, std::array<std::uint32_t, 6>{1, 2, 2, 3, 2, 9}); }, "a\n", 1},
      {"runs keep each empty row apart from a CR", "a\rb\n\nc\rd\n\ne\n",
       [](auto& d) { return deleteRowRuns(d, std::array<std::uint32_t, 4>{1, 2, 4, 5}); },
       "a\r\"\"\nc\r\"\"\ne\n", 5},
      {"insert a column", "a,b\nc\n", [](auto& d) { return insertCols(d, 1, 1); }, "a,,b\nc,\n", 2},
      {"insert columns in front", "a,b\n\"q\"x\n", [](auto& d) { return insertCols(d, 0, 2); },
       ",,a,b\n,,\"q\"x\n", 2},
      {"delete the first column", "a,b\nc\n", [](auto& d) { return deleteCols(d, 0, 1); }, "b\n\n", 2},
      {"delete a middle column", "a,b,c", [](auto& d) { return deleteCols(d, 1, 1); }, "a,c", 1},
      {"delete columns past the end", "a,b,c\nd,e\n", [](auto& d) { return deleteCols(d, 1, 9); }, "a\nd\n", 2},
      {"last row emptied without a final break", "a,b\nc", [](auto& d) { return deleteCols(d, 0, 1); },
       "b\n\"\"", 2},
      {"only an empty field left", "a,b\n,x", [](auto& d) { return deleteCols(d, 1, 1); }, "a\n\"\"", 2},
      {"sort rewrites line breaks from the first sorted row", "h\r\nb\na\r\nc",
       [](auto& d) { return sortRows(d, 0, sortBy(false, false, 1)); }, "h\r\na\r\nb\r\nc", 4},
      {"sort keeps a final break", "b\na\n", [](auto& d) { return sortRows(d, 0, {}); }, "a\nb\n", 2},
      {"sort keeps each row's bytes", "\"b\"x,1\na,\"2\"\n", [](auto& d) { return sortRows(d, 0, {}); },
       "a,\"2\"\n\"b\"x,1\n", 2},
      {"empty row sorted last without a break", "b\n\na", [](auto& d) { return sortRows(d, 0, sortBy(true, false, 0)); },
       "b\na\n\"\"", 3},
      {"unclosed quote stays last", "b\na\n\"z", [](auto& d) { return sortRows(d, 0, {}); }, "a\nb\n\"z", 3},
      {"sort after a byte-order mark and a header", "\xEF\xBB\xBF" "h\nb\na\nc",
       [](auto& d) { return sortRows(d, 0, sortBy(false, false, 1)); }, "\xEF\xBB\xBF" "h\na\nb\nc", 4},
      {"move a column right", "a,b,c,d,e\r\nA,B,C", [](auto& d) { return moveCols(d, 1, 1, 3); },
       "a,c,d,b,e\r\nA,C,B", 2},
      {"move a block left", "a,b,c,d,e\nA,B,C\n", [](auto& d) { return moveCols(d, 3, 2, 0); },
       "d,e,a,b,c\nA,B,C\n", 2},
      {"move keeps quoting", "\"x\"\"\",b,\"c\"q\n", [](auto& d) { return moveCols(d, 0, 1, 2); },
       "b,\"c\"q,\"x\"\"\"\n", 1},
  };
  // The edit, undo and redo run on one document, so each check builds on the state left by the one
  // before. A failed ASSERT ends the whole test, later cases included; the trace names the case
  // that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openText(c.before);
    ASSERT_EQ(c.edit(*doc), Outcome::Changed);
    // The comparison includes a byte-order mark, which has to survive even when every row is
    // deleted and the row count is 0.
    EXPECT_EQ(text(doc->u8), c.after);
    EXPECT_EQ(doc->rows(), c.rows);
    EXPECT_TRUE(doc->structDirty);
    EXPECT_EQ(doc->undoStack.size(), 1u);
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(text(doc->u8), c.before);
    // Undo has to clear the structural change as well as restore the bytes, or an untouched file
    // would still count as modified.
    EXPECT_FALSE(doc->dirty());
    ASSERT_TRUE(doc->redo());
    EXPECT_EQ(text(doc->u8), c.after);
  }
}

// Edits that have nothing to do change nothing and record nothing.
TEST(Structural, NothingToDo) {
  // The cases run on three rows with at most three columns, so row 3 and column 3 are the first
  // positions past the end. A deletion there does nothing, whereas an insertion past the end is
  // clamped and does add a row. The first column reads a, d, e, which is already sorted, and
  // skipping two rows leaves a single one with nothing to order.
  const std::pair<const char*, Edit> cases[] = {
      {"insert no rows", [](auto& d) { return insertRows(d, 0, 0); }},
      {"insert negative rows", [](auto& d) { return insertRows(d, 0, -3); }},
      {"delete past the last row", [](auto& d) { return deleteRows(d, 3, 1); }},
      {"delete no columns", [](auto& d) { return deleteCols(d, 0, 0); }},
      {"delete past the last column", [](auto& d) { return deleteCols(d, 3, 1); }},
      {"insert no columns", [](auto& d) { return insertCols(d, 0, 0); }},
      {"sort already in order", [](auto& d) { return sortRows(d, 0, {}); }},
      {"sort of one row under the header", [](auto& d) { return sortRows(d, 1, sortBy(false, false, 2)); }},
      {"sort by a missing column", [](auto& d) { return sortRows(d, 9, {}); }},
      {"move to the same place", [](auto& d) { return moveCols(d, 1, 1, 1); }},
      {"move from past the end", [](auto& d) { return moveCols(d, 3, 1, 0); }},
      {"move from a negative column", [](auto& d) { return moveCols(d, -1, 1, 0); }},
  };
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    auto doc = openText("a,b,c\nd\ne,f\n");
    const std::string before = text(doc->u8);
    EXPECT_EQ(edit(*doc), Outcome::Unchanged);
    EXPECT_EQ(text(doc->u8), before);
    EXPECT_FALSE(doc->canUndo());
    EXPECT_FALSE(doc->dirty());
  }
}

// An unclosed quote runs to the end of the data, so a line break and row written after it would
// become part of that field. Column edits go row by row and can still change the rows above.
TEST(Structural, AppendAfterAnUnclosedQuoteIsRefused) {
  auto doc = openText("a,b\n\"open");
  EXPECT_EQ(insertRows(*doc, 2, 1), Outcome::Unchanged);
  EXPECT_EQ(text(doc->u8), "a,b\n\"open");
  // The open row has one field, and a comma added at its end would fall inside the quote.
  EXPECT_EQ(insertCols(*doc, 1, 1), Outcome::Changed);  // the first row only
  EXPECT_EQ(text(doc->u8), "a,,b\n\"open");
  EXPECT_EQ(moveCols(*doc, 0, 1, 2), Outcome::Changed);  // the open row has one field: untouched
  EXPECT_EQ(text(doc->u8), ",b,a\n\"open");

  auto two = openText("a,b\nx,\"open");
  // Moving the open field in front of x would let its quote swallow the comma and x. The whole
  // edit is refused, including the first row, which could have been moved.
  EXPECT_EQ(moveCols(*two, 1, 1, 0), Outcome::Unchanged);
  EXPECT_EQ(text(two->u8), "a,b\nx,\"open");
}

// set() leaves its text in an overlay over the bytes. A structural edit first writes that overlay
// into the bytes, quoting where needed, because row and column positions are about to shift. Here
// x,y is folded into row 1, then the new row pushes it and its marker to row 2.
TEST(Structural, PendingEditsFoldFirst) {
  auto doc = openText("a,b\nc,d\n");
  doc->set(1, 1, u"x,y");
  ASSERT_EQ(insertRows(*doc, 1, 1), Outcome::Changed);
  EXPECT_EQ(text(doc->u8), "a,b\n,\nc,\"x,y\"\n");
  EXPECT_TRUE(doc->edits.empty());
  EXPECT_TRUE(doc->isDirty(2, 1));

  // An edited empty cell at the insertion point moves right with its column.
  auto cols = openText("a,,b\n");
  cols->set(0, 1, u"e");
  // The empty field has no bytes, so the pending text and the new column meet at the same offset.
  // Folding gives a,e,b and inserting then gives a,,e,b; the other order at that offset would
  // leave e in column 1.
  ASSERT_EQ(insertCols(*cols, 1, 1), Outcome::Changed);
  EXPECT_EQ(text(cols->u8), "a,,e,b\n");
  EXPECT_EQ(cols->get(0, 2), u"e");
  EXPECT_TRUE(cols->isDirty(0, 2));

  // Even an edit that ends up with nothing to do has folded the overlay.
  auto sorted = openText("a\nb\n");
  sorted->set(0, 0, u"0");
  // Unchanged speaks of the sort alone: 0 and b are already in order, yet the bytes now hold the
  // folded 0.
  EXPECT_EQ(sortRows(*sorted, 0, {}), Outcome::Unchanged);
  EXPECT_EQ(text(sorted->u8), "0\nb\n");
  EXPECT_EQ(sorted->undoStack.size(), 1u);  // only the cell edit
}

TEST(Structural, DirtyMarkersFollowTheirCells) {
  auto doc = openText("h\n3\n1\n2\n0\nz\n");
  doc->set(5, 0, u"9");
  // Removing row 2 moves the edited cell from row 5 to row 4, leaving h, 3, 2, 0, 9.
  ASSERT_EQ(deleteRows(*doc, 2, 1), Outcome::Changed);
  EXPECT_TRUE(doc->isDirty(4, 0));
  // The 9 is the largest number, so it stays in row 4 while the rows above it change places; the
  // marker is the same before and after the sort's undo.
  ASSERT_EQ(sortRows(*doc, 0, sortBy(false, true, 1)), Outcome::Changed);
  EXPECT_EQ(columnOf(*doc, 0), u"h|0|2|3|9|");
  EXPECT_EQ(doc->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(4, 0)}));
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(4, 0)}));
  EXPECT_EQ(doc->get(4, 0), u"9");

  auto wide = openText("a,b,c\nd,e,f\n");
  wide->set(1, 0, u"x");
  wide->set(0, 2, u"y");
  // Column 0 goes to the end and the others move left, so y's marker goes from (0,2) to (0,1) and
  // x's from (1,0) to (1,2). The expected list starts with y although x was set first.
  ASSERT_EQ(moveCols(*wide, 0, 1, 2), Outcome::Changed);
  EXPECT_EQ(text(wide->u8), "b,y,a\ne,f,x\n");
  EXPECT_EQ(wide->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(0, 1), cellKeyOf(1, 2)}));
  // This removes y's column together with its marker, and x's marker moves left to column 1.
  ASSERT_EQ(deleteCols(*wide, 1, 1), Outcome::Changed);
  EXPECT_EQ(wide->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(1, 1)}));
  ASSERT_TRUE(wide->undo());  // the removed cell's marker stays gone
  EXPECT_EQ(wide->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(1, 2)}));
  ASSERT_TRUE(wide->undo());
  EXPECT_EQ(wide->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(1, 0)}));

  // Rows deleted in two runs: each kept marker moves up by the rows removed above it.
  auto tall = openText("a\nb\nc\nd\ne\nf\n");
  tall->set(2, 0, u"C");
  tall->set(5, 0, u"F");
  // The runs take out rows 0, 1, 3 and 4. C has two removed rows above it and goes from 2 to 0; F
  // has four and goes from 5 to 1. Undo has to reverse both shifts.
  ASSERT_EQ(deleteRowRuns(*tall, std::array<std::uint32_t, 4>{0, 2, 3, 5}), Outcome::Changed);
  EXPECT_EQ(columnOf(*tall, 0), u"C|F|");
  EXPECT_EQ(tall->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(0, 0), cellKeyOf(1, 0)}));
  ASSERT_TRUE(tall->undo());
  EXPECT_EQ(columnOf(*tall, 0), u"a|b|C|d|e|F|");
  EXPECT_EQ(tall->dirtyCells.inOrder(), (std::vector<CellKey>{cellKeyOf(2, 0), cellKeyOf(5, 0)}));
}

TEST(Sort, KeysAndDirections) {
  struct SortCase {
    const char* name;
    SortOptions options;
    std::u16string column;
  };
  // Numeric keys are leading numbers, so -1e1 counts as -10, and x and the empty cell have none:
  // they come after the numbers ascending and before them descending, in file order both times. As
  // text, 10 comes before 9 and the empty cell before everything.
  const SortCase cases[] = {
      {"numeric ascending", sortBy(false, true, 1), u"h|-1e1|9|10|x||"},
      {"numeric descending", sortBy(true, true, 1), u"h|x||10|9|-1e1|"},
      {"text ascending", sortBy(false, false, 1), u"h||-1e1|10|9|x|"},
      {"text descending", sortBy(true, false, 1), u"h|x|9|10|-1e1||"},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openText("h\n10\n9\nx\n\n-1e1\n");
    std::size_t sorted = 0;
    ASSERT_EQ(sortRows(*doc, 0, c.options, &sorted), Outcome::Changed);
    // The count covers the rows that took part, five of six, without the header.
    EXPECT_EQ(sorted, 5u);
    EXPECT_EQ(columnOf(*doc, 0), c.column);
  }

  // Code units, no case folding, a prefix first; equal keys keep their order both ways.
  auto doc = openText("a,1\nB,2\nab,3\n\xEF\xBD\x81,4\n\xF0\x9F\x98\x80,5\nB,6\n");
  ASSERT_EQ(sortRows(*doc, 0, {}), Outcome::Changed);
  EXPECT_EQ(columnOf(*doc, 1), u"2|6|1|3|5|4|");  // U+1F600 is D83D…, below U+FF41
  // This starts from the order the first sort left. The two B rows stay 2 then 6; merely reversing
  // the ascending result would give 6 then 2.
  ASSERT_EQ(sortRows(*doc, 0, sortBy(true, false, 0)), Outcome::Changed);
  EXPECT_EQ(columnOf(*doc, 1), u"4|5|3|1|2|6|");
}

TEST(Sort, LeadingNumber) {
  // The longest prefix that forms a number counts and the rest is ignored: 1,234 stops at the
  // comma and 1e+ drops its unfinished exponent. Leading white space is skipped, including U+3000
  // and U+FEFF but not U+200B. Too large a number becomes infinity, and no number at all is
  // nullopt, which has to stay distinct from 0.
  const std::pair<std::u16string, std::optional<double>> cases[] = {
      {u"12abc", 12}, {u"1,234", 1}, {u"0x10", 0}, {u".5", 0.5}, {u"5.", 5}, {u"-Infinity", -HUGE_VAL},
      {u"+Infinityx", HUGE_VAL}, {u"Inf", std::nullopt}, {u"\uFF11", std::nullopt}, {u"", std::nullopt},
      {u".", std::nullopt}, {u"-.e1", std::nullopt}, {u"1e", 1}, {u"1e+", 1}, {u"1.5E-1x", 0.15},
      {u"-1e1", -10}, {u" \t\u00A0\u3000\uFEFF\u2028\u2003\n42", 42}, {u"\u200B1", std::nullopt},
      {u"1e400", HUGE_VAL}, {u"+-1", std::nullopt}, {u"007", 7},
  };
  for (const auto& [input, expected] : cases) {
    // Each code unit is narrowed to a char, which affects only the label shown on a failure.
    SCOPED_TRACE(std::string(input.begin(), input.end()));
    EXPECT_EQ(leadingNumber(input), expected);
  }
}

TEST(Merge, AppendsRowsWithThisDocumentsLineBreak) {
  auto doc = openText("a,b\r\nc,d");
  auto other = openText("x,y\n1,2\n3,4\n");
  // Leaves out the other file's first row. The unfinished last line c,d is given a CR LF before
  // anything is appended, and the other file's LFs are written as CR LF too; undo takes that added
  // break away again.
  MergeResult result = mergeCsv(*doc, *other, 1);
  EXPECT_EQ(result.appended, 2u);
  EXPECT_EQ(text(doc->u8), "a,b\r\nc,d\r\n1,2\r\n3,4\r\n");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), "a,b\r\nc,d");
  EXPECT_FALSE(doc->dirty());

  // A negative number of rows to leave out counts as 0, so the header row comes in as well.
  for (const std::int64_t leaveOut : {0, -5}) {
    auto all = openText("a,b\r\nc,d");
    EXPECT_EQ(mergeCsv(*all, *other, leaveOut).appended, 3u);
    EXPECT_EQ(text(all->u8), "a,b\r\nc,d\r\nx,y\r\n1,2\r\n3,4\r\n");
  }
  auto none = openText("a,b\n");
  none->set(0, 0, u"z");
  // The other file has three rows, so leaving out 3 or 40 leaves none to append.
  EXPECT_EQ(mergeCsv(*none, *other, 3).appended, 0u);
  EXPECT_EQ(mergeCsv(*none, *other, 40).appended, 0u);
  EXPECT_EQ(text(none->u8), "z,b\n");  // folded, nothing appended
  EXPECT_EQ(none->undoStack.size(), 1u);

  // The other file's byte-order mark stays out; its odd bytes come in as they are.
  auto bomOther = openText("\xEF\xBB\xBFh,i\n\"q\"x,\n\n");
  auto plain = openText("a,b\n");
  EXPECT_EQ(mergeCsv(*plain, *bomOther, 0).appended, 3u);
  EXPECT_EQ(text(plain->u8), "a,b\nh,i\n\"q\"x,\n\n");

  // An empty row appended after a lone CR is kept as a row.
  auto blankOne = openText("h\n\n");
  auto one = openText("a\nb\r");
  // Without the "" the appended LF would join the final CR into one line break and the document
  // would stay at two rows.
  EXPECT_EQ(mergeCsv(*one, *blankOne, 1).appended, 1u);
  EXPECT_EQ(text(one->u8), "a\nb\r\"\"\n");
  EXPECT_EQ(one->rows(), 3u);
}

// Both files need the same column count and encoding, and this document must not end inside a
// quote. Letters in ASCII alone would have the same bytes in either encoding, but such a file is
// still refused when the encodings differ. A byte-order mark doesn't matter, nor does whether the
// encoding was detected or chosen by hand.
TEST(Merge, Problems) {
  auto two = openText("a,b\n");
  auto three = openText("a,b,c\n");
  auto sjis = openText("\x82\xA0,b\n");
  auto ascii = openText("x,y\n");
  auto bom = openText("\xEF\xBB\xBFx,y\n");
  auto euc = openText("a,b\n", "euc-jp");
  auto manualSjis = openText("a,b\n", "shift-jis");
  auto open = openText("a,b\nc,\"d");

  EXPECT_EQ(mergeProblem(*two, *three), "列数が一致しません（このファイル: 2列 / 追加側: 3列）");
  EXPECT_EQ(mergeProblem(*sjis, *ascii),
            "エンコーディングが違います（このファイル: Shift_JIS(推定) / 追加側: UTF-8）");
  EXPECT_EQ(mergeProblem(*euc, *ascii), "エンコーディングが違います（このファイル: euc-jp(手動) / 追加側: UTF-8）");
  EXPECT_EQ(mergeProblem(*two, *bom), std::nullopt);
  EXPECT_EQ(mergeProblem(*manualSjis, *sjis), std::nullopt);
  EXPECT_TRUE(mergeProblem(*open, *ascii).has_value());

  // A refused merge returns the same message as mergeProblem and leaves bytes and undo history
  // alone.
  const MergeResult failed = mergeCsv(*two, *three, 0);
  EXPECT_EQ(failed.problem, *mergeProblem(*two, *three));
  EXPECT_EQ(failed.appended, 0u);
  EXPECT_EQ(text(two->u8), "a,b\n");
  EXPECT_FALSE(two->canUndo());
}

}  // namespace
}  // namespace qv
