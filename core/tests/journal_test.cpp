// The journal's bad cases: what a damaged, foreign or mismatched journal
// gives back. (Replaying every prefix of random sessions, and every cut of
// the last record, is in history_property_test.cpp.)
#include <gtest/gtest.h>

#include "document/csv_document.h"
#include "document/dedupe.h"
#include "document/fill.h"
#include "document/journal.h"
#include "document/structural.h"
#include "document/tsv.h"

namespace qv {
namespace {

std::unique_ptr<CsvDocument> openText(const char* text) {
  const std::string s(text);
  return CsvDocument::open(std::make_shared<const ByteBuffer>(ByteBuffer::copyOf(Bytes(s.begin(), s.end()))), "j.csv");
}

// Three ops, taken after each, so that where each record begins is known.
struct Session {
  Bytes journal;
  std::vector<std::size_t> ends;
};

Session session(const char* text) {
  auto doc = openText(text);
  startJournal(*doc);
  Session s;
  const auto take = [&] {
    const Bytes more = doc->journal->take(*doc, {"/j.csv", "1:2:3", "", "j.csv", {}, 0, 0});
    s.journal.insert(s.journal.end(), more.begin(), more.end());
    s.ends.push_back(s.journal.size());
  };
  doc->set(0, 0, u"東京");
  take();
  pasteTsv(*doc, 1, 0, u"x\ty\r\n");
  take();
  deleteRows(*doc, 0, 1);
  take();
  return s;
}

TEST(Journal, BindsTheFileAndCountsItsOps) {
  const Session s = session("a,b\nc,d\ne,f\n");
  const JournalInfo info = readJournal(s.journal);
  ASSERT_TRUE(info.binding);
  EXPECT_EQ(info.problem, "");
  EXPECT_EQ(info.ops, 3u);
  EXPECT_EQ(info.binding->path, "/j.csv");
  EXPECT_EQ(info.binding->stamp, "1:2:3");
  EXPECT_EQ(info.binding->encoding, "utf-8");
  const std::string text = "a,b\nc,d\ne,f\n";
  EXPECT_EQ(info.binding->hash, contentHash(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  EXPECT_EQ(info.binding->size, text.size());
}

// The operations on runs and lists (shown rows and columns, duplicate rows,
// fill down) and a fold written as "?" replay to the same document, on a
// tab-separated file whose delimiter was chosen.
TEST(Journal, RunsListsAndFoldPoliciesReplay) {
  const std::string text = "a\tb\tc\n1\t2\t3\n1\t2\t3\n4\t5\t6\n7\t8\t9\n";
  const auto bytes = std::make_shared<const ByteBuffer>(ByteBuffer::copyOf(Bytes(text.begin(), text.end())));
  auto doc = CsvDocument::open(bytes, "j.tsv", std::string("shift-jis"), nullptr, std::uint8_t('\t'));
  ASSERT_TRUE(doc);
  startJournal(*doc);
  const std::uint32_t rows[] = {1, 2, 3, 5}, cols[] = {0, 1, 2, 3};
  pasteTsvInto(*doc, rows, cols, u"p\tq\r\nr\ts\r\n");
  clearRuns(*doc, rows, std::vector<std::uint32_t>{2, 3}, true);
  fillDown(*doc, {0, 5}, {1, 2});
  doc->set(4, 2, u"¥");  // not in Shift_JIS: the next fold is refused, then written as "?"
  EXPECT_EQ(deleteRowList(*doc, {2}), Outcome::Refused);
  doc->lossyFold = LossyFold::Replace;
  EXPECT_EQ(deleteRowList(*doc, {2}), Outcome::Changed);
  doc->lossyFold = LossyFold::Refuse;
  const std::uint32_t runs[] = {0, 1, 3, 4};
  EXPECT_EQ(deleteRowRuns(*doc, runs), Outcome::Changed);
  doc->undo();
  const Bytes journal = doc->journal->take(*doc, {"/j.tsv", "1:2:3", "shift-jis", "j.tsv", {}, 0, 0});

  const JournalInfo info = readJournal(journal);
  ASSERT_TRUE(info.binding);
  EXPECT_EQ(info.binding->delimiter, '\t');
  auto again = CsvDocument::open(bytes, "j.tsv", std::string("shift-jis"), nullptr, info.binding->delimiter);
  const ReplayResult r = replayJournal(*again, journal);
  EXPECT_EQ(r.problem, "");
  EXPECT_EQ(r.applied, r.total);
  const auto bytesOf = [](const CsvDocument& d) {
    const SharedBytes out = d.spliceSave().out;
    return Bytes(out->view().begin(), out->view().end());
  };
  EXPECT_EQ(bytesOf(*again), bytesOf(*doc));
  EXPECT_EQ(again->editCount(), doc->editCount());
  EXPECT_EQ(again->undoStack.size(), doc->undoStack.size());
  EXPECT_EQ(again->redoStack.size(), doc->redoStack.size());
}

TEST(Journal, BadJournalsRestoreUpToTheFirstBadRecord) {
  const Session s = session("a,b\nc,d\ne,f\n");
  struct Case {
    const char* what;
    std::size_t at;  // the byte changed
    std::uint8_t to;
    std::size_t applied;
    const char* problem;
  } cases[] = {
      {"another version", 8, 2, 0, "version"},
      {"not a journal", 0, 'X', 0, "damaged"},
      {"a byte of the second record", s.ends[0] + 6, 0x55, 1, "truncated"},
      {"a byte of the last record", s.ends[1] + 5, 0x55, 2, "truncated"},
  };
  for (const Case& c : cases) {
    Bytes bent = s.journal;
    bent[c.at] = c.to;
    auto doc = openText("a,b\nc,d\ne,f\n");
    const ReplayResult r = replayJournal(*doc, bent);
    EXPECT_EQ(r.applied, c.applied) << c.what;
    EXPECT_EQ(r.problem, c.problem) << c.what;
    if (c.applied >= 1) EXPECT_EQ(doc->get(0, 0), u"東京") << c.what;
  }
}

TEST(Journal, ReplayOnOtherBytesStopsAtTheFirstOpThatGoesAnotherWay) {
  // The same shape, but the paste lands on a cell that already holds "x":
  // it writes one cell instead of two, and the dirty count tells.
  const Session s = session("a,b\nc,d\ne,f\n");
  auto doc = openText("a,b\nx,d\ne,f\n");
  const ReplayResult r = replayJournal(*doc, s.journal);
  EXPECT_EQ(r.problem, "mismatch");
  EXPECT_EQ(r.applied, 2u);
  auto again = openText("a,b\nx,d\ne,f\n");
  const ReplayResult first = replayJournal(*again, s.journal, r.applied - 1);
  EXPECT_EQ(first.problem, "");
  EXPECT_EQ(first.applied, 1u);
  EXPECT_EQ(again->get(0, 0), u"東京");
  EXPECT_EQ(again->get(1, 0), u"x");
}

}  // namespace
}  // namespace qv
