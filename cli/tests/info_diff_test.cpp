// qv info and qv diff: what they report, and qv diff as git's external diff.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tool.h"

namespace qv::cli::test {
namespace {

// Runs the built qv on small CSV files in a scratch directory and compares its output with literal
// text. The info tests pin the report on malformed, re-encoded and empty input. The diff tests
// take file pairs from a table, and the last one commits files to a real git repository, changes
// them and lets git call qv as its diff command. Cell names and row numbers count from 1, so B2 is
// the second field of the second row.
const std::string kTokyo = "\x93\x8C\x8B\x9E";  // 東京 in Shift_JIS

TEST(Info, ReportsTheOddBytes) {
  Scratch s;
  // A short row, bytes after a closing quote, and a quote never closed.
  s.file("f.csv", "\xEF\xBB\xBF" "a,b,c\r\nd\n\"e\"x,f,g\r\nh,i,\"j");
  Result run = qv(s, {"info", "f.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The 28 bytes are the BOM's 3 plus rows of 7, 2, 10 and 6. Row 2 ends in a bare LF, yet the
  // reported line break is CRLF.
  EXPECT_EQ(run.out,
            "エンコーディング: UTF-8 BOM\nBOM: あり\n区切り: カンマ\n改行: CRLF\nサイズ: 28 バイト\n行数: 4\n列数: 3\n"
            "短い行: 1 (2)\n閉じ引用符の後にバイトがあるフィールド: 1 (A3)\n閉じていない引用符: あり (C4)\n");
  run = qv(s, {"info", "--json", "f.csv"});
  EXPECT_EQ(run.out,
            "{\"file\":\"f.csv\",\"encoding\":\"utf-8\",\"label\":\"UTF-8 BOM\",\"bom\":true,\"delimiter\":\",\",\"delimiterName\":\"comma\",\"delimiterGuessed\":false,\"eol\":\"crlf\","
            "\"bytes\":28,\"rows\":4,\"cols\":3,\"shortRows\":{\"count\":1,\"first\":[\"2\"]},"
            "\"bytesAfterQuote\":{\"count\":1,\"first\":[\"A3\"]},\"unclosedQuote\":\"C4\"}\n");
}

TEST(Info, ChosenEncodingAndEmptyFile) {
  Scratch s;
  s.file("e.csv", "\xC5\xEC\xB5\xFE,1\n");  // 東京 in EUC-JP
  s.file("empty.csv", "");
  Result run = qv(s, {"info", "e.csv", "--encoding", "euc-jp"});
  EXPECT_NE(run.out.find("エンコーディング: euc-jp(手動)\n"), std::string::npos) << run.out;
  EXPECT_EQ(qv(s, {"get", "e.csv", "A1", "--encoding=euc-jp"}).out, "東京\n");
  run = qv(s, {"info", "empty.csv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("改行: —\nサイズ: 0 バイト\n行数: 0\n列数: 0\n"), std::string::npos) << run.out;
}

struct DiffCase {
  const char* name;
  std::string before, after, out;
};

class Diff : public testing::TestWithParam<DiffCase> {};

TEST_P(Diff, ShowsCellsNotLines) {
  const DiffCase& c = GetParam();
  Scratch s;
  s.file("a.csv", c.before);
  s.file("b.csv", c.after);
  const Result run = qv(s, {"diff", "a.csv", "b.csv"});
  // Differences still give status 0, because git treats a nonzero exit of an external diff as a
  // failure.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
}

// In EditsAndRemovedRows, row 3 goes from "b",2 to b,2, so its values match and only its bytes
// differ. Rows 4 and 5 have no partner and keep their old numbers.
const DiffCase kDiffs[] = {
    {"Same", "a,b\n", "a,b\n", ""},
    {"EditsAndRemovedRows", "h,n\r\na,1\r\n\"b\",2\r\nc,3\r\nd\r\n", "h,n\r\na,\"x\ny\"\r\nb,2\r\n",
     "--- a.csv\n+++ b.csv\nB2: \"1\" → \"x\\ny\"\n3行目: 値は同じでバイトが違います\n-4行目: \"c\", \"3\"\n"
     "-5行目: \"d\"\n"},
    {"AddedRowsAndShortRow", "a,b\n", "a\nc,\"\"\"\"\n", "--- a.csv\n+++ b.csv\nB1: \"b\" → \"\"\n+2行目: \"c\", \"\\\"\"\n"},
    // Across encodings the texts are compared, not the bytes.
    {"OtherEncodingSameTexts", kTokyo + ",1\r\n", "東京,1\n",
     "--- a.csv\n+++ b.csv\nエンコーディング: Shift_JIS(推定) → UTF-8\n改行: CRLF → LF\n"},
    {"OnlyTheFinalBreak", "a\nb\n", "a\nb", "--- a.csv\n+++ b.csv\nセルの値は同じで、改行などのバイトが違います\n"},
    {"FromEmpty", "", "a\n", "--- a.csv\n+++ b.csv\n+1行目: \"a\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Tool, Diff, testing::ValuesIn(kDiffs),
                         [](const testing::TestParamInfo<DiffCase>& info) { return std::string(info.param.name); });

// The two lines of the README turn qv on for *.csv in a repository; git then
// shows cell changes, also for a file added or deleted.
TEST(Diff, AsGitsExternalDriver) {
  Scratch s;
  // The built tool's directory comes first, so the bare qv in git's configuration finds it before
  // an installed one.
  const std::string path = fs::path(QV_TOOL).parent_path().string() + ":" + std::getenv("PATH");
  // The environment changes only in the child, and HOME is the scratch directory so that the
  // user's git settings cannot alter the output.
  auto git = [&](std::vector<std::string> args) {
    return runProgram("git", args, s.dir(), [&] {
      ::setenv("PATH", path.c_str(), 1);
      ::setenv("HOME", s.dir().c_str(), 1);
      ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    });
  };
  ASSERT_EQ(git({"init", "-q"}).status, 0);
  ASSERT_EQ(git({"config", "diff.qv.command", "qv diff"}).status, 0);
  s.file(".gitattributes", "*.csv diff=qv\n");
  s.file("data.csv", kTokyo + ",1\r\n" + kTokyo + ",2\r\n");
  s.file("gone.csv", "x\n");
  ASSERT_EQ(git({"add", "."}).status, 0);
  ASSERT_EQ(git({"-c", "user.name=t", "-c", "user.email=t@example.org", "commit", "-qm", "c"}).status, 0);

  // Edits the working copy without staging it, so git diff still has the old version in the index.
  ASSERT_EQ(qv(s, {"set", "data.csv", "B2=3"}).status, 0);
  fs::remove(s / "gone.csv");
  const Result run = git({"diff"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "--- a/data.csv\n+++ b/data.csv\nB2: \"2\" → \"3\"\n"
            "--- a/gone.csv\n+++ b/gone.csv\n-1行目: \"x\"\n");
}

}  // namespace
}  // namespace qv::cli::test
