/*
 * These tests check how pending cell edits become saved bytes, comparing each result with the
 * exact output expected. An edit made through set stays beside the document's bytes until a save
 * splices it in or materialize folds it. There are two ways to save: spliceSave returns the
 * finished output, while planSave describes it so that it can be copied in pieces. Either is
 * checked by its verify call, which needs the edits still pending, and only then reported through
 * markSaved or markPlannedSaved, which makes the written bytes the document's new baseline.
 * convertSave stands apart: it re-encodes the content and leaves the document as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/csv_document.h"
#include "document/structural.h"
#include "document_fixtures.h"

namespace qv {
namespace {


// The text is decoded cell content, not file bytes, so a comma or quote in it stands for itself
// and the save adds the quoting.
struct Edit {
  std::size_t r, c;
  std::u16string text;
};

// The same save written a piece at a time: every way of cutting the output
// into pieces gives its bytes, the check passes it, and once written the
// document holds them, with an index as if it had just been opened.
void expectPlannedSave(const std::string& file, const std::vector<Edit>& edits, const std::string& out,
                       const char* what) {
  auto doc = openText(file);
  for (const Edit& e : edits) doc->set(e.r, e.c, e.text);
  PlannedSave plan = doc->planSave();
  ASSERT_EQ(plan.size, out.size()) << what;
  // Piece 1 asks for every byte alone, so a piece starts at each border between kept and edited
  // bytes; 3 and 7 straddle those borders at shifting places; size + 1 takes the whole output in
  // one call.
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), out.size() + 1}) {
    std::string built(out.size(), '\0');
    for (std::size_t at = 0; at < out.size(); at += piece) {
      // The last piece is cut to fit: an 8-byte output in pieces of 3 is asked for as 3, 3 and 2
      // bytes.
      const std::size_t n = std::min(piece, out.size() - at);
      plan.copy(at, std::span(reinterpret_cast<std::uint8_t*>(built.data()) + at, n));
      // A stretch lent as it lies in the document is what the output holds there.
      const ByteView lent = plan.unchanged(at, n);
      // An empty view is a valid answer, meaning that the stretch can't be lent and has to be
      // copied. When bytes are lent, they must match the output at this offset, even if earlier
      // edits have moved them from another offset in the document.
      if (!lent.empty()) EXPECT_EQ(std::string(lent.begin(), lent.end()), out.substr(at, n)) << what << " at " << at;
    }
    EXPECT_EQ(built, out) << what << ", pieces of " << piece;
  }
  const VerifyResult v = doc->verifyPlanned(plan);
  EXPECT_TRUE(v.ng.empty()) << what << ": " << (v.ng.empty() ? "" : v.ng[0]);
  // Checking the plan must cover as many cells as checking the assembled output with the same
  // marks, so a planned check can't pass by skipping cells. Both run before markPlannedSaved,
  // which takes the edits over.
  EXPECT_EQ(v.checked, doc->verify(plan.whole()->view(), plan.marks).checked) << what;
  // Edits inside their rows that do not lengthen the file are written into
  // the document's own memory.
  bool insideRows = true;
  // A mark at or past the row's indexed field count belongs to an edit that had to add delimiters.
  // With the row "d" and an edit at column 2, the count is 1, so the save is not held to reusing
  // the memory.
  for (const CellMark& m : plan.marks) insideRows = insideRows && m.c < doc->idx.fieldCount(m.r);
  const std::uint8_t* memory = doc->u8->data();
  // The inner true means that the document equals what was written, which holds here because no
  // edit came after planSave. An edit in between gives false, as a later test shows.
  EXPECT_EQ(doc->markPlannedSaved(plan), std::optional(true)) << what;
  if (insideRows && out.size() <= file.size()) EXPECT_EQ(doc->u8->data(), memory) << what;
  EXPECT_EQ(text(doc->u8), out) << what;
  EXPECT_EQ(doc->origU8, doc->u8) << what;
  EXPECT_FALSE(doc->dirty()) << what;
  EXPECT_FALSE(doc->canUndo()) << what;
  EXPECT_TRUE(doc->idx == indexCsv(doc->body())) << what;
  for (const Edit& e : edits) EXPECT_EQ(doc->get(e.r, e.c), e.text) << what;
}

// What a save writes for a few edits, and that the check passes it.
TEST(SpliceSave, WritesOnlyTheEditedSpans) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<Edit> edits;
    std::string out;
  };
  // Two of the empty-field cases turn on keeping a row alive. In "a\nb", emptying b would leave
  // "a\n", which reads as one row, so a quoted empty field is written. In "a\rb\nc", it would
  // leave CR next to LF, one line break instead of two, and the middle row would vanish. An empty
  // field beside another one needs no quotes, since the comma already keeps the row.
  const Case cases[] = {
      {"no edits: every byte as it was", "\xEF\xBB\xBF\"a\",b\r\nc\n\"d\"x,e\rf", {},
       "\xEF\xBB\xBF\"a\",b\r\nc\n\"d\"x,e\rf"},
      {"quoted without need, edited: written plain", "\"x\",\"k\"\n", {{0, 0, u"y"}}, "y,\"k\"\n"},
      {"bytes after the closing quote go with the span", "\"q\"zz,k\r\n", {{0, 0, u"w"}}, "w,k\r\n"},
      {"a comma is quoted", "a,b\n", {{0, 1, u"c,d"}}, "a,\"c,d\"\n"},
      {"a quote is doubled", "a,b\n", {{0, 0, u"x\"y"}}, "\"x\"\"y\",b\n"},
      {"line endings stay mixed", "a\r\nb\nc\rd", {{1, 0, u"B"}, {3, 0, u"D"}}, "a\r\nB\nc\rD"},
      {"past the end of a short row: delimiters up to the cell", "a,b,c\nd\ne,f,g\n",
       {{1, 2, u"x"}}, "a,b,c\nd,,x\ne,f,g\n"},
      {"two cells past the end of one row", "a,b,c,d\ne\n", {{1, 3, u"y"}, {1, 1, u"x"}},
       "a,b,c,d\ne,x,,y\n"},
      {"an empty last row without a line break survives", "a\nb", {{1, 0, u""}}, "a\n\"\""},
      {"an empty row between CR and LF survives", "a\rb\nc", {{1, 0, u""}}, "a\r\"\"\nc"},
      {"an empty field in a longer row is just empty", "a,b", {{0, 0, u""}}, ",b"},
      {"an empty field at the end of a terminated row", "a\nb\n", {{1, 0, u""}}, "a\n\n"},
      {"rows grow and shrink in turn", "aa,bb,cc\r\ndd,ee\r\nff,gg\r\nhh",
       {{0, 0, u"a"}, {1, 1, u"eeeeee"}, {2, 0, u""}, {2, 1, u"g"}, {3, 0, u"H\nH"}},
       "a,bb,cc\r\ndd,eeeeee\r\n,g\r\n\"H\nH\""},
      {"quote faults after the edit move with it", "a,b\n\"q\"z,c\n\"u", {{0, 0, u"long"}},
       "long,b\n\"q\"z,c\n\"u"},
  };
  for (const Case& c : cases) {
    auto doc = openText(c.file);
    for (const Edit& e : c.edits) doc->set(e.r, e.c, e.text);
    const SpliceSaveResult save = doc->spliceSave();
    EXPECT_EQ(text(save.out), c.out) << c.what;
    EXPECT_EQ(save.marks.size(), c.edits.size()) << c.what;
    const VerifyResult v = doc->verify(save.out->view(), save.marks);
    EXPECT_TRUE(v.ng.empty()) << c.what << ": " << (v.ng.empty() ? "" : v.ng[0]);
    std::size_t unmarked = doc->idx.totalFields();
    // The comparison counts as 1 or 0, so only marked cells that existed before the edit are taken
    // off. For "a,b,c\nd\ne,f,g\n" with an edit at (1,2), that cell is new, so all 7 original
    // fields still have to be checked.
    for (const CellMark& m : save.marks) unmarked -= m.c < doc->idx.fieldCount(m.r);
    EXPECT_EQ(v.checked, unmarked) << c.what;
    // The fold writes the same bytes, and keeps the shape.
    const std::size_t rows = doc->rows();
    // Folding comes after the save and its check, because it uses up the pending edits that both
    // of them need. The planned save below opens its own copy of the file and is not affected.
    doc->materialize();
    EXPECT_EQ(text(doc->u8), c.out) << c.what;
    EXPECT_EQ(doc->rows(), rows) << c.what;
    for (const Edit& e : c.edits) EXPECT_EQ(doc->cellText(e.r, e.c), e.text) << c.what;
    expectPlannedSave(c.file, c.edits, c.out, c.what);
  }
}

TEST(SpliceSave, NoEditsGiveTheSameBytesAndEveryCellChecked) {
  auto doc = openText("\xEF\xBB\xBFh1,h2\r\n\"a\"x,\"\"\nlast,");
  const SpliceSaveResult save = doc->spliceSave();
  EXPECT_TRUE(save.marks.empty());
  EXPECT_EQ(text(save.out), text(doc->u8));
  const VerifyResult v = doc->verify(save.out->view(), save.marks);
  // The six are h1, h2, the quoted a with its stray x, the quoted empty field, last, and the empty
  // field after the final comma. The byte-order mark belongs to none of them.
  EXPECT_EQ(v.checked, 6u);
  EXPECT_TRUE(v.ng.empty());
}

TEST(Verify, ReportsMissingAndChangedCells) {
  struct Case {
    const char* what;
    std::string out;
    std::vector<std::string> ng;
  };
  // Rows: [a, b] [c, d] [e, f]; the edit of (1,0) is marked.
  const std::string file = "a,b\nc,d\ne,f\n";
  // The expected messages say "row/column missing" or "byte difference" after the cell's row and
  // column. In the swallowed line break case, row 1 reads as two fields, the quoted text and f.
  // Cell (1,0) is marked and so not reported, (1,1) now holds f instead of d, and row 2 is gone,
  // which makes both its cells missing.
  const Case cases[] = {
      {"as written", "a,b\nX,d\ne,f\n", {}},
      {"row 2 lost its second field", "a,b\nX,d\ne\n", {"2,1: 行/列欠落"}},
      {"a byte of an unedited cell changed", "z,b\nX,d\ne,f\n", {"0,0: バイト差異"}},
      {"quoting changed", "\"a\",b\nX,d\ne,f\n", {"0,0: バイト差異"}},
      {"an edit that swallowed a line break", "a,b\n\"X,d\ne\",f\n",
       {"1,1: バイト差異", "2,0: 行/列欠落", "2,1: 行/列欠落"}},
      {"a row went missing", "a,b\nX,d\n", {"2,0: 行/列欠落", "2,1: 行/列欠落"}},
      {"a byte-order mark in front is not part of the body", "\xEF\xBB\xBF" "a,b\nX,d\ne,f\n", {}},
  };
  for (const Case& c : cases) {
    auto doc = openText(file);
    doc->set(1, 0, u"X");
    // Taking the marks straight from the pending edits lets the check run against any output,
    // including ones that no save would write.
    const std::vector<CellMark> marks = doc->pendingMarks();
    const SharedBytes out = bytesOf(c.out);
    const VerifyResult v = doc->verify(out->view(), marks);
    EXPECT_EQ(v.ng, c.ng) << c.what;
    // The two checks must agree on the reports, their order and the number of cells checked, also
    // for damaged output.
    const VerifyResult whole = verifyFullIndex(*doc, out->view(), marks);
    EXPECT_EQ(v.ng, whole.ng) << c.what;
    EXPECT_EQ(v.checked, whole.checked) << c.what;
  }
}

TEST(SpliceSave, BuildOutRawKeepsOrderAtOneOffset) {
  auto doc = openText("\xEF\xBB\xBF" "abcdef");
  // Each splice is a start, an end and the bytes to put there, with offsets counted after the
  // byte-order mark. They may come unsorted: 1 goes in front, b is removed, 2 and 3 go in before d
  // in the order given, and the range from 5 to 99 ends at 6, so that ! replaces f.
  const SharedBytes out = doc->buildOutRaw({{3, 3, {'2'}}, {1, 2, {}}, {3, 3, {'3'}}, {0, 0, {'1'}}, {5, 99, {'!'}}});
  EXPECT_EQ(text(out), "\xEF\xBB\xBF" "1ac23de!") << "BOM kept, removal, two insertions in order, end clamped";
  EXPECT_EQ(text(doc->u8), "\xEF\xBB\xBF" "abcdef") << "the document is not changed";

  // materialize: an edit of an empty cell comes before an extra insertion at its offset.
  auto doc2 = openText("a,\n");
  doc2->set(0, 1, u"B");
  // The empty cell (0,1) and the extra insertion both sit at offset 2. The other order would give
  // "a,<B" and put the inserted byte inside the cell in front of its new text.
  ASSERT_TRUE(doc2->materialize({{2, 2, {'<'}}}));
  EXPECT_EQ(text(doc2->u8), "a,B<\n");
  EXPECT_TRUE(doc2->edits.empty());
  EXPECT_TRUE(doc2->isDirty(0, 1)) << "the marker stays after the fold";
}

TEST(SpliceSave, RefusesEditsThatCannotBeWritten) {
  // The last field of row 1 is an unclosed quote: anything appended to the row would join it.
  auto doc = openText("a,b\n\"c");
  doc->set(1, 1, u"x");
  // A refused edit leaves neither a pending entry nor an undo step, so a later save or undo does
  // not meet it.
  EXPECT_TRUE(doc->edits.empty());
  EXPECT_FALSE(doc->canUndo());
  doc->set(1, 0, u"y");  // the open field itself can be replaced
  EXPECT_EQ(text(doc->spliceSave().out), "a,b\ny");
}

TEST(MarkSaved, AdoptsWhatWasWritten) {
  auto doc = openText("a,b\n");
  doc->set(0, 0, u"x");
  const SpliceSaveResult save = doc->spliceSave();
  EXPECT_TRUE(doc->markSaved(save.out));
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->editCount(), 0u);
  EXPECT_FALSE(doc->canUndo());
  EXPECT_FALSE(doc->canRedo());
  EXPECT_EQ(doc->u8, save.out);
  EXPECT_EQ(doc->origU8, save.out);
  EXPECT_EQ(doc->get(0, 0), u"x");
}

TEST(MarkSaved, AnEditDuringTheWriteStaysPending) {
  auto doc = openText("a,b\n");
  doc->set(0, 0, u"x");
  const SpliceSaveResult save = doc->spliceSave();
  doc->set(0, 1, u"late");  // while the page was writing
  // The output was built before the second edit, so it can't stand for the current content. The
  // result is false and the later edit stays pending on top of the new baseline.
  EXPECT_FALSE(doc->markSaved(save.out));
  EXPECT_TRUE(doc->dirty());
  EXPECT_TRUE(doc->isDirty(0, 1));
  EXPECT_EQ(doc->get(0, 1), u"late");
  EXPECT_EQ(text(doc->origU8), "x,b\n") << "the file now holds what was written";
  EXPECT_EQ(text(doc->spliceSave().out), "x,late\n");
  // Back to exactly what was written, with nothing left to undo: clean.
  doc->undo();
  // The history outlives a save that was overtaken by an edit: the two undos take back "late" and
  // then x, giving "a,b" while the file holds "x,b".
  doc->undo();
  EXPECT_TRUE(doc->dirty()) << "the original bytes are not what the file holds";
  doc->redo();
  EXPECT_TRUE(doc->dirty());
}

TEST(MarkSaved, APlannedSaveLeavesBytesOthersHoldAndEditsMadeDuringTheWrite) {
  auto doc = openText("a,b\n");
  doc->set(0, 0, u"xyz");
  PlannedSave plan = doc->planSave();
  const SharedBytes held = doc->u8;  // as a sort's undo step holds them
  EXPECT_EQ(doc->markPlannedSaved(plan), std::optional(true));
  EXPECT_EQ(text(held), "a,b\n") << "bytes someone else holds are not written over";
  EXPECT_EQ(text(doc->u8), "xyz,b\n");

  doc->set(0, 1, u"q");
  // A new plan is needed for the new edit. It fixes q as the text to write, so the "late" set
  // after it is not part of this save.
  plan = doc->planSave();
  doc->set(0, 1, u"late");  // while the page was writing
  EXPECT_EQ(doc->markPlannedSaved(plan), std::optional(false));
  EXPECT_EQ(text(doc->origU8), "xyz,q\n") << "the file now holds what was written";
  EXPECT_EQ(doc->get(0, 1), u"late");
  EXPECT_TRUE(doc->dirty());
}

TEST(MarkSaved, APlannedSaveOfASortIsTheDocumentsOwnBytes) {
  auto doc = openText("b,1\na,2\n");
  sortRows(*doc, 0, SortOptions{});
  ASSERT_EQ(text(doc->u8), "a,2\nb,1\n");
  // The address is taken after the sort, so the comparison below measures the save alone. A sort
  // leaves no pending edits, and the planned output is the document's current bytes.
  const std::uint8_t* memory = doc->u8->data();
  PlannedSave plan = doc->planSave();
  EXPECT_EQ(doc->markPlannedSaved(plan), std::optional(true));
  EXPECT_EQ(doc->u8->data(), memory) << "nothing copied, though the sort's undo step held the bytes";
  EXPECT_EQ(doc->origU8, doc->u8);
  EXPECT_FALSE(doc->dirty());
}

TEST(ConvertSave, ReencodesTheContent) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> manual;
    std::string label;
    bool bom;
    std::string out;
    std::size_t lossy;
  };
  // The lossy count covers characters that the target encoding lacks, not bytes that failed to
  // decode on opening. The stray FF is already U+FFFD in the document, and UTF-8 can write that,
  // so it counts 0. The emoji is one character that EUC-JP lacks, so it gives one ? and a count of
  // 1.
  const Case cases[] = {
      {"UTF-8 BOM to utf-8 without the option", "\xEF\xBB\xBF" "a,b\r\n", {}, "utf-8", false, "a,b\r\n", 0},
      {"... with the option: one mark", "\xEF\xBB\xBF" "a,b\r\n", {}, "utf-8", true, "\xEF\xBB\xBF" "a,b\r\n", 0},
      {"an undecodable Shift_JIS byte becomes U+FFFD, not counted", "\x82\xA0,\xFF\n", {}, "utf-8", false,
       "\xE3\x81\x82,\xEF\xBF\xBD\n", 0},
      {"an emoji in EUC-JP becomes ? and counts", "a,\xF0\x9F\x98\x80\n", {}, "euc-jp", false, "a,?\n", 1},
      {"no mark bytes for Shift_JIS", "\xE3\x81\x82\n", {}, "shift-jis", true, "\x82\xA0\n", 0},
  };
  for (const Case& c : cases) {
    auto doc = openText(c.file, c.manual);
    const std::optional<ConvertResult> r = doc->convertSave(c.label, c.bom);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(text(r->out), c.out) << c.what;
    EXPECT_EQ(r->lossy, c.lossy) << c.what;
  }
  // An unsupported label gives an empty result, not bytes in some fallback encoding.
  EXPECT_FALSE(openText("a")->convertSave("latin-1", false));
}

TEST(ConvertSave, IncludesPendingEditsAndChangesNothing) {
  auto doc = openText("a,b\n");
  doc->set(0, 1, u"\u3042");
  const SharedBytes before = doc->u8;
  const std::optional<ConvertResult> r = doc->convertSave("shift-jis", false);
  ASSERT_TRUE(r);
  EXPECT_EQ(text(r->out), "a,\x82\xA0\n");
  // The pending edit is read into the output but not folded, so the bytes, the edit and its undo
  // step all stay as they were.
  EXPECT_EQ(doc->u8, before);
  EXPECT_TRUE(doc->dirty());
  EXPECT_EQ(doc->editCount(), 1u);
  EXPECT_EQ(doc->edits.size(), 1u);
  EXPECT_EQ(doc->undoStack.size(), 1u);
}

}  // namespace
}  // namespace qv
