// qv journal: a journal the window left behind, read and replayed onto its
// file from the command line.
#include <gtest/gtest.h>

#include "document/csv_document.h"
#include "document/journal.h"
#include "document/structural.h"
#include "tool.h"

namespace qv::cli::test {
namespace {

// Builds a journal in process through the document library, then hands it to the qv tool as a file
// and checks what the tool reports and writes. The session helper returns both the journal and the
// bytes a direct save gives, so the replayed file can be compared with a result the tool did not
// make. The tests cover an intact journal, one applied to a file with different bytes, and one
// with its end missing.
const std::string kFile = "a,\"b\"\r\n1,2\r\n3,4\r\n";

// The journal of three edits of kFile at `path`, and the bytes a save
// after them writes; `cut` bytes are left off its end.
std::pair<std::string, std::string> session(const std::string& path, std::size_t cut = 0) {
  auto doc = CsvDocument::open(std::make_shared<const ByteBuffer>(ByteBuffer::copyOf(Bytes(kFile.begin(), kFile.end()))),
                               "f.csv");
  // Must come before the edits, since the journal taken below has to hold all three of them.
  startJournal(*doc);
  doc->set(1, 1, u"東京");
  insertRows(*doc, 3, 1);
  doc->set(0, 1, u"x,y");
  const Bytes j = doc->journal->take(*doc, {path, "stamp", "", "f.csv", {}, 0, 0});
  const SharedBytes out = doc->spliceSave().out;
  return {std::string(j.begin(), j.end() - std::ptrdiff_t(cut)), std::string(out->view().begin(), out->view().end())};
}

TEST(Journal, ShowsItsBindingAndReplaysOntoTheFileItWasMadeOn) {
  Scratch s;
  const fs::path file = s.file("f.csv", kFile);
  const auto [journal, saved] = session(file.string());
  s.file("j.qvj", journal);
  const Result info = qv(s, {"journal", "j.qvj"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("ファイル: " + file.string() + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("操作: 3 件\n状態: 正常\n"), std::string::npos) << info.out;

  const Result replay = qv(s, {"journal", "j.qvj", "f.csv", "-o", "out.csv"});
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(slurp(s / "out.csv"), saved);
  EXPECT_EQ(slurp(file), kFile);
}

TEST(Journal, RefusesAChangedFileAndRestoresACutJournalUpToTheCut) {
  Scratch s;
  const fs::path file = s.file("f.csv", kFile);
  s.file("j.qvj", session(file.string()).first);
  s.file("g.csv", kFile + "5,6\r\n");
  const Result changed = qv(s, {"journal", "j.qvj", "g.csv"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("ファイルは記録の後で変更されています"), std::string::npos) << changed.err;
  EXPECT_EQ(slurp(s / "g.csv"), kFile + "5,6\r\n");

  // Losing 2 bytes spoils the last edit, x,y in B1, so only the first two are restored: the header
  // keeps its quoted b, and the inserted row is a lone comma.
  s.file("cut.qvj", session(file.string(), 2).first);
  const Result cut = qv(s, {"journal", "cut.qvj", "f.csv", "-o", "out.csv"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_NE(cut.err.find("2 件の操作を復元しました（途中で切れているか"), std::string::npos) << cut.err;
  EXPECT_EQ(slurp(s / "out.csv"), "a,\"b\"\r\n1,東京\r\n3,4\r\n,\r\n");
}

}  // namespace
}  // namespace qv::cli::test
