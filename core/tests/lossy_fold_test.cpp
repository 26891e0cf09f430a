// Folds of pending edits that hold characters the encoding cannot write:
// refused (nothing changes), written as "?", or written in their usual forms;
// the table of usual forms; exports of pending edits from their texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "document/csv_document.h"
#include "document/merge.h"
#include "document/structural.h"
#include "document_fixtures.h"
#include "encoding/variants.h"

namespace qv {
namespace {

struct Fold {
  const char* name;
  // What happens before the lossy edit, and after it, before the step; the
  // step answers whether it did something.
  std::function<void(CsvDocument&)> before, after;
  std::function<bool(CsvDocument&)> step;
  const char16_t* shown = u"\u00A5100";  // B1 while the step runs
};

bool changed(Outcome o) { return o == Outcome::Changed; }

// Every way an edit gets folded into the bytes: structural edits, a merge,
// an undo of another cell's edit, an undo of an overwrite of the lossy text. B1 holds "¥100" (not in Shift_JIS: "?" or the full-width yen)
// while the step runs.
const Fold kFolds[] = {
    {"insertRows", nullptr, nullptr, [](CsvDocument& d) { return changed(insertRows(d, 2, 1)); }},
    {"deleteRows", nullptr, nullptr, [](CsvDocument& d) { return changed(deleteRows(d, 1, 1)); }},
    {"insertCols", nullptr, nullptr, [](CsvDocument& d) { return changed(insertCols(d, 2, 1)); }},
    {"deleteCols", nullptr, nullptr, [](CsvDocument& d) { return changed(deleteCols(d, 0, 1)); }},
    {"sortRows", nullptr, nullptr, [](CsvDocument& d) { return changed(sortRows(d, 0, SortOptions{true, false, 0})); }},
    {"moveCols", nullptr, nullptr, [](CsvDocument& d) { return changed(moveCols(d, 0, 1, 2)); }},
    {"mergeCsv", nullptr, nullptr,
     [](CsvDocument& d) {
       auto other = CsvDocument::open(bytesOf("x,y\r\n"), "o.csv", "shift-jis");
       return mergeCsv(d, *other, 0).appended == 1;
     }},
    {"undo of another cell", nullptr, [](CsvDocument& d) { d.set(1, 0, u"z"); },
     [](CsvDocument& d) { return d.undo(); }},
    // A block of distinct cells, undone in one fold.
    {"undo of a block", nullptr,
     [](CsvDocument& d) {
       d.transact([&] {
         d.set(1, 0, u"y");
         d.set(1, 1, u"z");
       });
     },
     [](CsvDocument& d) { return d.undo(); }},
    // The lossy text comes back from the history, and is folded.
    {"undo of an overwrite", nullptr, [](CsvDocument& d) { d.set(0, 1, u"plain"); },
     [](CsvDocument& d) { return d.undo(); }, u"plain"},
};

std::unique_ptr<CsvDocument> lossyDocument(const Fold& fold) {
  auto doc = openText("a,b\r\nc,d\r\n", "shift-jis");
  if (fold.before) fold.before(*doc);
  doc->set(0, 1, u"\u00A5100");
  if (fold.after) fold.after(*doc);
  return doc;
}

TEST(LossyFold, RefusedFoldChangesNothingAndNamesTheCell) {
  for (const Fold& fold : kFolds) {
    auto doc = lossyDocument(fold);
    const SharedBytes u8 = doc->u8;
    const CellTexts edits = doc->edits;
    const std::size_t undo = doc->undoStack.size(), redo = doc->redoStack.size();
    EXPECT_FALSE(fold.step(*doc)) << fold.name;
    EXPECT_EQ(doc->u8, u8) << fold.name;
    EXPECT_TRUE(doc->edits == edits) << fold.name;
    EXPECT_EQ(doc->get(0, 1), fold.shown) << fold.name;
    EXPECT_EQ(doc->undoStack.size(), undo) << fold.name;
    EXPECT_EQ(doc->redoStack.size(), redo) << fold.name;
    ASSERT_TRUE(doc->foldRefusal) << fold.name;
    EXPECT_EQ(doc->foldRefusal->chars, 1u) << fold.name;
    EXPECT_EQ(doc->foldRefusal->withUsualForm, 1u) << fold.name;
    ASSERT_EQ(doc->foldRefusal->first.size(), 1u) << fold.name;
    EXPECT_EQ(doc->foldRefusal->first[0].r, 0u);
    EXPECT_EQ(doc->foldRefusal->first[0].c, 1u);
    EXPECT_EQ(doc->foldRefusal->first[0].chars, u"\u00A5");
  }
}

TEST(LossyFold, AllowedFoldWritesQuestionMarksOrUsualForms) {
  for (const Fold& fold : kFolds) {
    for (const auto& [policy, bytes] : {std::pair{LossyFold::Replace, std::string("?100")},
                                        std::pair{LossyFold::UsualForms, std::string("\x81\x8f" "100")}}) {
      auto doc = lossyDocument(fold);
      doc->lossyFold = policy;
      EXPECT_TRUE(fold.step(*doc)) << fold.name;
      EXPECT_FALSE(doc->foldRefusal) << fold.name;
      EXPECT_NE(text(doc->u8).find(bytes), std::string::npos) << fold.name << "\n" << text(doc->u8);
    }
  }
}

TEST(LossyFold, StepsThatFoldNothingLossyAreNotRefused) {
  // Undoing the lossy edit itself leaves nothing to fold.
  auto doc = openText("a,b\r\n", "shift-jis");
  doc->set(0, 1, u"\U0001F600");
  EXPECT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), "a,b\r\n");
  EXPECT_FALSE(doc->dirty());
  // Redoing it puts it back as a pending edit, not into the bytes.
  EXPECT_TRUE(doc->redo());
  EXPECT_EQ(doc->get(0, 1), u"\U0001F600");
  // In UTF-8 every character can be written.
  auto utf8 = openText("a,b\r\n");
  utf8->set(0, 0, u"\u00A5\U0001F600");
  EXPECT_EQ(insertRows(*utf8, 0, 1), Outcome::Changed);
  EXPECT_EQ(text(utf8->u8), ",\r\n" "\xc2\xa5\xf0\x9f\x98\x80,b\r\n");
}

TEST(LossyFold, ReportNamesTheFirstCellsInReadingOrder) {
  auto doc = openText("a,b,c\r\nd,e,f\r\n", "shift-jis");
  doc->set(1, 2, u"\u301C\u301C\U0001F600x");
  doc->set(0, 2, u"\u2212");
  doc->set(0, 0, u"ok");
  doc->set(1, 0, u"\u00A2");
  doc->set(1, 1, u"\U0001F601");
  const LossReport r = doc->lossReport(3);
  EXPECT_EQ(r.chars, 6u);
  EXPECT_EQ(r.withUsualForm, 4u);  // 〜 〜 − ¢; the emoji have none
  EXPECT_EQ(r.cells, 4u);
  ASSERT_EQ(r.first.size(), 3u);
  EXPECT_EQ(r.first[0].r, 0u);
  EXPECT_EQ(r.first[0].c, 2u);
  EXPECT_EQ(r.first[1].chars, u"\u00A2");
  EXPECT_EQ(r.first[2].chars, u"\U0001F601");
  EXPECT_EQ(doc->lossReport(4).first[3].chars, u"\u301C\U0001F600") << "each character once";
}

// Each typed form is missing from the legacy encodings, its usual form is
// there with the bytes the decoders read back as that form; ISO-2022-JP,
// written as ASCII only, keeps "?".
TEST(UsualForms, TableAgainstTheEncoders) {
  struct Row {
    char32_t typed, usual;
    const char *sjis, *euc;
  };
  const Row rows[] = {
      {0x301C, 0xFF5E, "\x81\x60", "\xa1\xc1"}, {0x2212, 0xFF0D, "\x81\x7c", "\xa1\xdd"},
      {0x2016, 0x2225, "\x81\x61", "\xa1\xc2"}, {0x2014, 0x2015, "\x81\x5c", "\xa1\xbd"},
      {0x00A2, 0xFFE0, "\x81\x91", "\xa1\xf1"}, {0x00A3, 0xFFE1, "\x81\x92", "\xa1\xf2"},
      {0x00AC, 0xFFE2, "\xfa\x54", "\xfc\xfb"}, {0x00A5, 0xFFE5, "\x81\x8f", "\xa1\xef"},
      {0x203E, 0xFFE3, "\x81\x50", "\xa1\xb1"}, {0x00A6, 0xFFE4, "\xfa\x55", "\xfc\xfc"},
  };
  ASSERT_EQ(usualForms().size(), std::size(rows));
  for (const Row& row : rows) {
    EXPECT_EQ(usualFormOf(row.typed), row.usual);
    const std::u16string typed(1, char16_t(row.typed));
    for (const auto& [label, want] : {std::pair{"shift-jis", row.sjis}, std::pair{"euc-jp", row.euc}}) {
      const ByteEncoder& e = *buildEncoder(label);
      EXPECT_FALSE(e.has(row.typed)) << label << " " << std::hex << unsigned(row.typed);
      EXPECT_EQ(usualFormCount(e, typed), 1u);
      EXPECT_EQ(text(e.encode(withUsualForms(e, typed))), want) << label << " " << std::hex << unsigned(row.typed);
    }
    const ByteEncoder& iso = *buildEncoder("iso-2022-jp");
    EXPECT_EQ(usualFormCount(iso, typed), 0u);
    EXPECT_EQ(withUsualForms(iso, typed), typed);
    // UTF-8 writes what was typed.
    EXPECT_EQ(withUsualForms(*buildEncoder("utf-8"), typed), typed);
  }
  EXPECT_EQ(usualFormOf(U'\U0001F600'), 0u);
  EXPECT_EQ(usualFormOf(U'~'), 0u);
}

TEST(UsualForms, SaveWithThemIsTakenAsTheSavedState) {
  auto doc = openText("a,b\r\n", "shift-jis");
  doc->set(0, 0, u"1\u301C2\U0001F600");
  PlannedSave plan = doc->planSave(true);
  ASSERT_TRUE(doc->verifyPlanned(plan).ng.empty());
  EXPECT_EQ(text(plan.whole()), "1\x81\x60" "2?,b\r\n");
  ASSERT_EQ(doc->markPlannedSaved(plan), std::optional<bool>(true));
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(doc->get(0, 0), u"1\uFF5E2?");
}

TEST(ConvertSave, PendingEditsTravelAsTheirTexts) {
  auto doc = openText("\x93\x8c,b,x\r\nc,d", "shift-jis");  // 東
  doc->set(0, 1, u"\u00A5\U0001F600");
  doc->set(1, 2, u"\uFEFFz");  // past the row's end, and a text a decode would drop the mark of
  const auto utf8 = doc->convertSave("utf-8", false);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(text(utf8->out), "\xe6\x9d\xb1,\xc2\xa5\xf0\x9f\x98\x80,x\r\nc,d,\xef\xbb\xbfz");
  EXPECT_EQ(utf8->lossy, 0u);
  const auto euc = doc->convertSave("euc-jp", false);
  EXPECT_EQ(text(euc->out), "\xc5\xec,??,x\r\nc,d,?z");
  EXPECT_EQ(euc->lossy, 3u);
  EXPECT_TRUE(doc->dirty());
  EXPECT_EQ(text(doc->u8), "\x93\x8c,b,x\r\nc,d");
}

}  // namespace
}  // namespace qv
