// qv merge3: their changes spliced into our bytes, conflicts kept as ours and
// listed, and the tool as git's merge driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tool.h"

namespace qv::cli::test {
namespace {

const std::string kBase = "id,name,qty\r\n1,a,10\r\n2,b,20\r\n3,c,30\r\n";

struct MergeCase {
  const char* name;
  std::string base, ours, theirs;
  std::vector<std::string> options;
  int status;
  std::string result;  // ours after the merge
  std::string err;     // standard error
};

class Merge3 : public testing::TestWithParam<MergeCase> {};

TEST_P(Merge3, SplicesTheirChangesIntoOurs) {
  const MergeCase& c = GetParam();
  Scratch s;
  s.file("base.csv", c.base);
  s.file("ours.csv", c.ours);
  s.file("theirs.csv", c.theirs);
  std::vector<std::string> args{"merge3", "base.csv", "ours.csv", "theirs.csv"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Result run = qv(s, args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(slurp(s / "ours.csv"), c.result);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(listing(s.dir()), (std::vector<std::string>{"base.csv", "ours.csv", "theirs.csv"}));
}

const MergeCase kMerges[] = {
    // Our quoting and line breaks stay; only their cell's bytes change.
    {"DisjointEditsOnOneRow", kBase, "id,name,qty\r\n1,\"A\",10\r\n2,b,20\r\n3,c,30\r\n",
     "id,name,qty\n1,a,11\n2,b,20\n3,c,30\n", {}, 0, "id,name,qty\r\n1,\"A\",11\r\n2,b,20\r\n3,c,30\r\n", ""},
    {"SameEditOnBothSides", kBase, "id,name,qty\r\n1,a,\"11\"\r\n2,b,20\r\n3,c,30\r\n",
     "id,name,qty\r\n1,a,11\r\n2,b,20\r\n3,c,30\r\n", {}, 0, "id,name,qty\r\n1,a,\"11\"\r\n2,b,20\r\n3,c,30\r\n", ""},
    {"ConflictingEdits", kBase, "id,name,qty\r\n1,a,11\r\n2,b,20\r\n3,c,30\r\n",
     "id,name,qty\r\n1,a,12\r\n2,B,20\r\n3,c,30\r\n", {}, 1, "id,name,qty\r\n1,a,11\r\n2,B,20\r\n3,c,30\r\n",
     "競合 C2: こちら \"11\" / 相手 \"12\"\nqv: 競合が 1 件あります。競合したところはこちらの内容のままです。\n"},
    // Their rows go where they were inserted relative to the base, after
    // rows we inserted there, with their own bytes; our edits keep their place.
    {"TheirInsertedRowsLandInPlace", kBase, "id,name,qty\r\n0,z,0\r\n1,a,10\r\n2,b,22\r\n3,c,30\r\n",
     "id,name,qty\r\n1,a,10\r\n\"1.5\",\"x\"\"y\",15\r\n1.6,\"p\r\nq\",16\r\n2,b,20\r\n3,c,30\r\n4,d,40\r\n", {}, 0,
     "id,name,qty\r\n0,z,0\r\n1,a,10\r\n\"1.5\",\"x\"\"y\",15\r\n1.6,\"p\r\nq\",16\r\n2,b,22\r\n3,c,30\r\n4,d,40\r\n", ""},
    {"RowInsertedOnBothSidesOnce", kBase, "id,name,qty\r\n1,a,10\r\n1.5,n,15\r\n2,b,20\r\n3,c,30\r\n",
     "id,name,qty\r\n1,a,10\r\n1.5,n,15\r\n2,b,20\r\n3,c,31\r\n", {}, 0,
     "id,name,qty\r\n1,a,10\r\n1.5,n,15\r\n2,b,20\r\n3,c,31\r\n", ""},
    {"TheirDeletedRow", kBase, "id,name,qty\r\n1,a,10\r\n2,b,20\r\n3,C,30\r\n", "id,name,qty\r\n1,a,10\r\n3,c,30\r\n",
     {}, 0, "id,name,qty\r\n1,a,10\r\n3,C,30\r\n", ""},
    {"TheyDeletedARowWeEdited", kBase, "id,name,qty\r\n1,a,10\r\n2,b,21\r\n3,c,30\r\n",
     "id,name,qty\r\n1,a,10\r\n3,c,30\r\n", {}, 1, "id,name,qty\r\n1,a,10\r\n2,b,21\r\n3,c,30\r\n",
     "競合 3行目: こちらで編集した行を相手が削除しました（こちらの行を残しました）\n"
     "qv: 競合が 1 件あります。競合したところはこちらの内容のままです。\n"},
    {"WeDeletedARowTheyEdited", kBase, "id,name,qty\r\n1,a,10\r\n3,c,30\r\n",
     "id,name,qty\r\n1,a,10\r\n2,b,21\r\n3,c,30\r\n", {}, 1, "id,name,qty\r\n1,a,10\r\n3,c,30\r\n",
     "競合 基底の 3行目: こちらで削除した行の C3 を相手が編集しました: \"21\"\n"
     "qv: 競合が 1 件あります。競合したところはこちらの内容のままです。\n"},
    // Columns by their names: theirs inserted one (its values come along,
    // also in their inserted row) while ours moved nothing and edited a cell.
    {"TheirInsertedColumn", kBase, "id,name,qty\r\n1,a,10\r\n2,bb,20\r\n3,c,30\r\n",
     "id,note,name,qty\r\n1,x,a,10\r\n2,,b,20\r\n3,z,c,30\r\n4,w,d,40\r\n", {}, 0,
     "id,note,name,qty\r\n1,x,a,10\r\n2,,bb,20\r\n3,z,c,30\r\n4,w,d,40\r\n", ""},
    {"TheirDeletedColumn", kBase, "id,name,qty\r\n1,a,10\r\n2,b,20\r\n3,c,33\r\n", "id,qty\r\n1,10\r\n2,20\r\n3,30\r\n",
     {}, 0, "id,qty\r\n1,10\r\n2,20\r\n3,33\r\n", ""},
    // Rows of theirs that differ from the base only in their line breaks,
    // right after the row they edited, are not changes.
    {"TheirLineBreaksDifferAfterTheirEdit", "id,v\r\n1,a\r\n2,b\r\n3,c\r\n4,d\r\n5,e\r\n",
     "id,v\r\n1,A\r\n2,b\r\n3,c\r\n4,d\r\n5,e\r\n", "id,v\r\n1,a\r\n2,B\r\n3,c\n4,d\n5,e\n", {}, 0,
     "id,v\r\n1,A\r\n2,B\r\n3,c\r\n4,d\r\n5,e\r\n", ""},
    // A file without a final line break: their row at the end starts a line.
    {"RowAtTheEndWithoutAFinalBreak", "a,b\n1,2", "a,b\n1,3", "a,b\n1,2\n4,5\n", {}, 0, "a,b\n1,3\n4,5\n", ""},
    {"OtherEncodingRefused", "都市,人口\r\n東京,1\r\n", "都市,人口\r\n東京,2\r\n",
     "\x93\x73\x8E\x73,\x90\x6C\x8C\xFB\r\n\x93\x8C\x8B\x9E,1\r\n\x91\xE5\x8D\xE3,3\r\n", {}, 1,
     "都市,人口\r\n東京,2\r\n",
     "qv: こちらと相手でエンコーディングか区切り文字が違います（こちら: UTF-8 / 相手: Shift_JIS(推定)）。\n"
     "相手の行を変換して取り込むには --convert を付けてください。\n"},
    {"OtherEncodingConverted", "都市,人口\r\n東京,1\r\n", "都市,人口\r\n東京,2\r\n",
     "\x93\x73\x8E\x73,\x90\x6C\x8C\xFB\r\n\x93\x8C\x8B\x9E,1\r\n\x91\xE5\x8D\xE3,3\r\n", {"--convert"}, 0,
     "都市,人口\r\n東京,2\r\n大阪,3\r\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Tool, Merge3, testing::ValuesIn(kMerges),
                         [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(Merge3, WritesTheResultElsewhere) {
  Scratch s;
  s.file("base.csv", kBase);
  s.file("ours.csv", kBase);
  s.file("theirs.csv", "id,name,qty\r\n1,a,10\r\n2,b,25\r\n3,c,30\r\n");
  const Result run = qv(s, {"merge3", "base.csv", "ours.csv", "theirs.csv", "-o", "out.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(s / "ours.csv"), kBase);
  EXPECT_EQ(slurp(s / "out.csv"), "id,name,qty\r\n1,a,10\r\n2,b,25\r\n3,c,30\r\n");
}

// The README's lines make git merge *.csv through qv: two branches that
// edited different cells of one row, one of them also inserting rows, merge
// without a conflict; then edits of the same cell conflict.
TEST(Merge3, AsGitsMergeDriver) {
  Scratch s;
  const std::string path = fs::path(QV_TOOL).parent_path().string() + ":" + std::getenv("PATH");
  auto git = [&](std::vector<std::string> args) {
    std::vector<std::string> all{"-c", "user.name=t", "-c", "user.email=t@example.org"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("git", all, s.dir(), [&] {
      ::setenv("PATH", path.c_str(), 1);
      ::setenv("HOME", s.dir().c_str(), 1);
      ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    });
  };
  ASSERT_EQ(git({"init", "-q", "-b", "main"}).status, 0);
  ASSERT_EQ(git({"config", "merge.qv.driver", "qv merge3 %O %A %B"}).status, 0);
  s.file(".gitattributes", "*.csv merge=qv\n");
  s.file("data.csv", "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,大阪,x\r\n3,京都,y\r\n");
  ASSERT_EQ(git({"add", "."}).status, 0);
  ASSERT_EQ(git({"commit", "-qm", "base"}).status, 0);

  ASSERT_EQ(git({"checkout", "-qb", "theirs"}).status, 0);
  s.file("data.csv", "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,大阪,z\r\n2.5,\"名古屋\",new\r\n3,京都,y\r\n");
  ASSERT_EQ(git({"commit", "-qam", "theirs"}).status, 0);
  ASSERT_EQ(git({"checkout", "-q", "main"}).status, 0);
  s.file("data.csv", "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,\"おおさか\",x\r\n3,京都,y\r\n");
  ASSERT_EQ(git({"commit", "-qam", "ours"}).status, 0);

  Result run = git({"merge", "-q", "--no-edit", "theirs"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(slurp(s / "data.csv"), "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,\"おおさか\",z\r\n2.5,\"名古屋\",new\r\n3,京都,y\r\n");

  ASSERT_EQ(git({"checkout", "-qb", "other", "HEAD~1"}).status, 0);
  s.file("data.csv", "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,\"おおさか\",x\r\n3,奈良,y\r\n");
  ASSERT_EQ(git({"commit", "-qam", "other"}).status, 0);
  ASSERT_EQ(git({"checkout", "-q", "main"}).status, 0);
  s.file("data.csv", "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,\"おおさか\",z\r\n2.5,\"名古屋\",new\r\n3,神戸,y\r\n");
  ASSERT_EQ(git({"commit", "-qam", "ours again"}).status, 0);
  run = git({"merge", "-q", "--no-edit", "other"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("競合 B5: こちら \"神戸\" / 相手 \"奈良\""), std::string::npos) << run.err;
  EXPECT_EQ(slurp(s / "data.csv"), "id,name,note\r\n1,東京,\"a\r\nb\"\r\n2,\"おおさか\",z\r\n2.5,\"名古屋\",new\r\n3,神戸,y\r\n");
  EXPECT_NE(git({"status", "--porcelain"}).out.find("UU data.csv"), std::string::npos);
}

}  // namespace
}  // namespace qv::cli::test
