/*
 * Drives undo and redo through cell edits, transactions and hand-built splice ops, checking bytes,
 * dirty markers and stack sizes along the way. A cell edit stays pending as text until a
 * structural edit, or the undo of another edit, folds it into u8. Splices carry byte positions
 * that fit only the bytes they were taken on, so the helper folds first, then has the op built,
 * applied and recorded. The later tests follow dirty markers through row and column changes, and
 * the last one calls shiftDirty directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "document/csv_document.h"
#include "document_fixtures.h"

namespace qv {
namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A structural edit as such edits are made: fold, take positions on the
// folded bytes, replay the op's splices, record it.
template <class MakeOp>
void structural(CsvDocument& doc, MakeOp make) {
  // A failed ASSERT leaves this helper only: no op is built or recorded, but the calling test runs
  // on.
  ASSERT_TRUE(doc.materialize());
  EditOp op = make();
  op.kind = EditKind::Splice;
  ASSERT_TRUE(doc.applyOp(op, false));
  doc.record(std::move(op));
}

EditOp deleteRow(const CsvDocument& doc, std::size_t row) {
  EditOp op;
  // The range ends where the next row starts, so the line ending goes too: row 1 of
  // "a,b\nc,d\ne,f\n" is bytes 4 up to 8.
  const std::uint32_t from = doc.rowStart(row), to = doc.rowStart(row + 1);
  // The removed bytes travel with the op, since undo has to put them back.
  op.splices.push_back({from, Bytes(doc.body().begin() + from, doc.body().begin() + to), {}});
  // Markers below the row move up by one, and a marker on the row itself is dropped.
  op.shifts = {DirtyShift{'r', std::int64_t(row), -1}};
  return op;
}

TEST(History, TransactionIsOneStep) {
  auto doc = openText("a,b,c\nd,e,f\ng,h,i\n");
  doc->transact([&] {
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) doc->set(r, c, u"p");
  });
  // Nine sets make one history entry, while editCount still counts the nine cells.
  EXPECT_EQ(doc->undoStack.size(), 1u);
  EXPECT_EQ(doc->editCount(), 9u);
  EXPECT_TRUE(doc->undo());
  EXPECT_EQ(doc->get(2, 2), u"i");
  EXPECT_FALSE(doc->dirty());
  EXPECT_TRUE(doc->redo());
  EXPECT_EQ(doc->get(0, 0), u"p");
  EXPECT_EQ(doc->get(2, 2), u"p");
  EXPECT_EQ(doc->editCount(), 9u);
}

TEST(History, TransactionsThatRecordNothingOrThrow) {
  auto doc = openText("a,b\n");
  doc->set(0, 0, u"x");
  // Leaves one step to redo, so that the empty transaction has something it could wrongly drop.
  doc->undo();
  doc->transact([] {});
  EXPECT_FALSE(doc->canUndo());
  EXPECT_TRUE(doc->canRedo()) << "an empty transaction leaves the redo stack alone";

  EXPECT_THROW(doc->transact([&] {
    doc->transact([&] { doc->set(0, 0, u"y"); });  // only the outermost forms a group
    doc->set(0, 1, u"z");
    throw std::runtime_error("paste failed");
  }),
               std::runtime_error);
  // The depth has to return to 0 after a throw, or undo would stay refused as it is for the open
  // transaction below.
  EXPECT_EQ(doc->txDepth, 0);
  ASSERT_EQ(doc->undoStack.size(), 1u);
  // Edits made before the throw are kept as one group: the inner transaction's edit of (0,0) and
  // the outer one's of (0,1).
  EXPECT_EQ(doc->undoStack[0].size(), 2u);
  EXPECT_FALSE(doc->canRedo());

  doc->openTransaction();
  EXPECT_FALSE(doc->undo()) << "no undo while a transaction is open";
  doc->closeTransaction();
  EXPECT_TRUE(doc->undo());
  EXPECT_FALSE(doc->dirty());
}

TEST(History, UndoFoldsWhatIsPendingAndComesBackClean) {
  auto doc = openText("a,b\n");
  doc->set(0, 0, u"A1");
  doc->set(0, 1, u"B1");
  EXPECT_TRUE(doc->undo());
  EXPECT_EQ(doc->get(0, 1), u"b");
  EXPECT_EQ(doc->get(0, 0), u"A1");
  EXPECT_TRUE(doc->edits.empty()) << "folded";
  EXPECT_EQ(doc->cellText(0, 0), u"A1");
  // No text is pending any more, yet the folded cell still counts as edited.
  EXPECT_EQ(doc->editCount(), 1u);
  EXPECT_TRUE(doc->canRedo());
  EXPECT_TRUE(doc->undo());
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->editCount(), 0u);
  EXPECT_EQ(text(doc->u8), "a,b\n");
  // Only one of the two undone steps is redone, so a redo is still waiting when the new edit drops
  // it.
  doc->redo();
  doc->set(0, 1, u"new");
  EXPECT_FALSE(doc->canRedo()) << "a new edit ends redo";
}

// Cells stored in a form the field encoder would not write get exactly those
// bytes back, also after their edit was folded into the bytes by undoing a
// later edit.
TEST(History, UndoGivesBackTheExactBytes) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> manual;
  };
  const Case cases[] = {
      {"quoted without need", "\"x\",k\n", {}},
      {"bytes after the closing quote", "\"q\"zz,k\n", {}},
      {"a duplicate Shift_JIS form (NEC row 13)", "\x87\x90,k\n", "shift-jis"},
      {"an undecodable byte", "\xFF,k\n", {}},
      {"an escaped quote kept doubled", "\"a\"\"\",k\n", {}},
  };
  for (const Case& c : cases) {
    auto doc = openText(c.file, c.manual);
    doc->set(0, 0, u"first");
    doc->set(0, 0, u"second");   // recorded while "first" is pending
    doc->set(0, 1, u"other");
    EXPECT_TRUE(doc->undo());    // folds cell 0,0
    EXPECT_EQ(doc->cellText(0, 0), u"second") << c.what;
    EXPECT_TRUE(doc->undo());
    // The third undo passes "first" and reaches the stored form; in the first case that is x with
    // its quotes, which the encoder would write plain.
    EXPECT_TRUE(doc->undo());
    EXPECT_EQ(text(doc->u8), c.file) << c.what;
    EXPECT_FALSE(doc->dirty()) << c.what;
  }
}

// A redo that finds the bytes in another form than the op did puts that form
// back, so that the positions of a later structural op still fit.
TEST(History, RedoReplaysOnTheBytesTheOpsWereMadeOn) {
  auto doc = openText("\"x\",k\nr1\nr2\n");
  doc->set(0, 0, u"y");
  doc->set(0, 1, u"m");
  doc->undo();                    // folds (0,0) as y: the redo stack is dropped below
  doc->set(0, 0, u"x");           // now "x" is written plain: 1 byte, not 3
  // Folding makes the first row x,k and its newline, 4 bytes, so the delete is recorded at bytes 4
  // up to 7. With the quoted form that row takes 6 bytes and the same positions would cut into it.
  structural(*doc, [&] { return deleteRow(*doc, 1); });
  const std::string edited = text(doc->u8);
  ASSERT_EQ(edited, "x,k\nr2\n");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), "\"x\",k\nr1\nr2\n");
  EXPECT_FALSE(doc->dirty());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->redo());
  EXPECT_EQ(text(doc->u8), edited);
}

TEST(History, DeleteRowUndoRedoWithAnEditBefore) {
  auto doc = openText("a,b\nc,d\ne,f\n");
  doc->set(0, 0, u"a-longer");
  structural(*doc, [&] { return deleteRow(*doc, 1); });
  EXPECT_EQ(text(doc->u8), "a-longer,b\ne,f\n");
  ASSERT_TRUE(doc->undo());
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), "a,b\nc,d\ne,f\n");
  EXPECT_FALSE(doc->dirty());
  // This redo brings back a-longer, and the next needs it in the bytes: the delete was taken at
  // byte 11, behind the lengthened row, while the restored row has only 4 bytes.
  ASSERT_TRUE(doc->redo());
  ASSERT_TRUE(doc->redo());
  EXPECT_EQ(text(doc->u8), "a-longer,b\ne,f\n");
  EXPECT_EQ(doc->get(0, 0), u"a-longer");
}

TEST(History, InsertedRowsUndoneAreClean) {
  auto doc = openText("a,b\r\nc,d\r\n");
  EditOp op;
  // A pure insertion: nothing is removed at byte 0, and two rows of two empty cells go in.
  op.splices.push_back({0, {}, bytes(",\r\n,\r\n")});
  op.shifts = {DirtyShift{'r', 0, 2}};
  structural(*doc, [&] { return op; });
  EXPECT_EQ(text(doc->u8), ",\r\n,\r\na,b\r\nc,d\r\n");
  // No cell was set, so the structural step alone makes the document dirty.
  EXPECT_TRUE(doc->dirty());
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), "a,b\r\nc,d\r\n");
  EXPECT_FALSE(doc->dirty());
}

TEST(History, DirtyMarkersFollowRowsAndColumns) {
  auto doc = openText("0\n1\n2\n3\n4\n5\n6\n");
  doc->set(5, 0, u"five");
  structural(*doc, [&] { return deleteRow(*doc, 2); });
  // Deleting row 2 moves the marker from row 5 to row 4, and undo moves it back.
  EXPECT_TRUE(doc->isDirty(4, 0));
  EXPECT_FALSE(doc->isDirty(5, 0));
  doc->undo();
  EXPECT_TRUE(doc->isDirty(5, 0));
  structural(*doc, [&] { return deleteRow(*doc, 5); });
  EXPECT_EQ(doc->editCount(), 0u);
  doc->undo();
  EXPECT_EQ(doc->editCount(), 0u) << "a removed marker does not come back";
  EXPECT_EQ(doc->get(5, 0), u"five") << "but the bytes do";

  // Rows 1 and 2 swapped, as a sort records it.
  auto sorted = openText("h\nb\na\n");
  sorted->set(1, 0, u"B");
  // Folded before the op is written out, because its removed bytes must be the edited "B", not the
  // file's "b".
  ASSERT_TRUE(sorted->materialize());
  EditOp sort;
  sort.splices.push_back({2, bytes("B\na\n"), bytes("a\nB\n")});
  // The order counts from row 1, leaving the header row out.
  sort.rowOrder = RowOrder{1, {1, 0}};
  structural(*sorted, [&] { return sort; });
  EXPECT_EQ(text(sorted->u8), "h\na\nB\n");
  EXPECT_TRUE(sorted->isDirty(2, 0));
  sorted->undo();
  EXPECT_TRUE(sorted->isDirty(1, 0));
  EXPECT_EQ(text(sorted->u8), "h\nB\na\n");

  // Columns 0 and 1 swapped in the one row.
  auto moved = openText("a,b,c\n");
  moved->set(0, 0, u"A");
  ASSERT_TRUE(moved->materialize());
  EditOp move;
  move.splices.push_back({0, bytes("A,b"), bytes("b,A")});
  // The permutation names all three columns, although the splice covers just the two that change
  // places.
  move.colPerm = {1, 0, 2};
  structural(*moved, [&] { return move; });
  EXPECT_TRUE(moved->isDirty(0, 1));
  moved->undo();
  EXPECT_TRUE(moved->isDirty(0, 0));
}

TEST(History, ShiftDirty) {
  struct Case {
    char axis;
    // With at 2 and delta -2, rows 2 and 3 go: a marker on 5 lands on 3, one on 3 vanishes, one on
    // 1 stays. With delta 3, a marker on row 2 itself moves to 5.
    std::int64_t at, delta;
    std::size_t r, c;
    // Empty when the marker is removed with its row or column.
    std::optional<std::pair<std::size_t, std::size_t>> to;
  };
  const Case cases[] = {
      {'r', 2, 3, 5, 1, {{8, 1}}}, {'r', 2, 3, 1, 1, {{1, 1}}}, {'r', 2, 3, 2, 0, {{5, 0}}},
      {'r', 2, -2, 5, 1, {{3, 1}}}, {'r', 2, -2, 3, 1, {}},     {'r', 2, -2, 2, 1, {}},
      {'r', 2, -2, 1, 1, {{1, 1}}}, {'c', 1, -1, 4, 2, {{4, 1}}}, {'c', 1, 1, 4, 0, {{4, 0}}},
  };
  for (const Case& c : cases) {
    auto doc = openText("a\n");
    // Put in directly, outside the one-cell document, since the shift is checked on the marker set
    // alone.
    doc->dirtyCells.insert(c.r, c.c);
    doc->shiftDirty(c.axis, c.at, c.delta);
    if (c.to)
      EXPECT_EQ(doc->dirtyCells.inOrder(), std::vector<CellKey>{cellKeyOf(c.to->first, c.to->second)});
    else
      EXPECT_TRUE(doc->dirtyCells.empty());
  }
  // Each value becomes an index: 2 stands at place 0, so the result holds 0 at place 2.
  EXPECT_EQ(invertPermutation({2, 0, 1}), (std::vector<std::size_t>{1, 2, 0}));
}

}  // namespace
}  // namespace qv
