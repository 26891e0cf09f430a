// qv diff on edited tables: rows and columns inserted, deleted and moved are
// reported as such, and the cells that changed with both files' places.
#include <gtest/gtest.h>

#include "tool.h"

namespace qv::cli::test {
namespace {

const std::string kHead = "id,name,qty\n";
const std::string kRows = "1,a,10\n2,b,20\n3,c,30\n4,d,40\n5,e,50\n";
const std::string kHeading = "--- a.csv\n+++ b.csv\n";

struct AlignedCase {
  const char* name;
  std::string before, after;
  std::vector<std::string> options;
  std::string out;  // after the heading
};

class AlignedDiff : public testing::TestWithParam<AlignedCase> {};

TEST_P(AlignedDiff, ReadsLikeTheEdits) {
  const AlignedCase& c = GetParam();
  Scratch s;
  s.file("a.csv", c.before);
  s.file("b.csv", c.after);
  std::vector<std::string> args{"diff", "a.csv", "b.csv"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Result run = qv(s, args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out.empty() ? "" : kHeading + c.out);
}

const std::string kTokyoSjis = "\x93\x8C\x8B\x9E";  // 東京 in Shift_JIS

const AlignedCase kCases[] = {
    {"InsertedRow", kHead + kRows, kHead + "1,a,10\n2,b,20\n9,z,90\n3,c,30\n4,d,40\n5,e,50\n", {},
     "+4行目: \"9\", \"z\", \"90\"\n"},
    {"InsertedBlockAtTheTop", kHead + kRows, kHead + "8,y,80\n9,z,90\n" + kRows, {},
     "+2行目: \"8\", \"y\", \"80\"\n+3行目: \"9\", \"z\", \"90\"\n"},
    {"DeletedBlock", kHead + kRows, kHead + "1,a,10\n4,d,40\n5,e,50\n", {},
     "-3行目: \"2\", \"b\", \"20\"\n-4行目: \"3\", \"c\", \"30\"\n"},
    // Rows are paired by content, so a changed cell below an insert names
    // both rows.
    {"ChangedCellBelowAnInsert", kHead + kRows, kHead + "0,_,0\n1,a,10\n2,b,20\n3,c,33\n4,d,40\n5,e,50\n", {},
     "+2行目: \"0\", \"_\", \"0\"\nC4→C5: \"30\" → \"33\"\n"},
    {"MovedRow", kHead + kRows, kHead + "1,a,10\n3,c,30\n4,d,40\n5,e,50\n2,b,20\n", {},
     "移動 3行目→6行目: \"2\", \"b\", \"20\"\n"},
    {"MovedBlock", kHead + kRows, kHead + "4,d,40\n5,e,50\n1,a,10\n2,b,20\n3,c,30\n", {},
     "移動 5行目→2行目: \"4\", \"d\", \"40\"\n移動 6行目→3行目: \"5\", \"e\", \"50\"\n"},
    {"ChangedCellInAMovedRow", kHead + kRows, kHead + "1,a,10\n3,c,30\n4,d,40\n5,e,50\n2,b,21\n", {},
     "移動 3行目→6行目: \"2\", \"b\", \"21\"\nC3→C6: \"20\" → \"21\"\n"},
    {"DuplicateRowRemoved", kHead + "1,a,10\n1,a,10\n2,b,20\n", kHead + "1,a,10\n2,b,20\n", {},
     "-3行目: \"1\", \"a\", \"10\"\n"},
    {"DuplicateRowAdded", kHead + "1,a,10\n2,b,20\n", kHead + "1,a,10\n2,b,20\n2,b,20\n", {},
     "+4行目: \"2\", \"b\", \"20\"\n"},
    // Columns pair by their names: no cell of an inserted, deleted or moved
    // column is reported.
    {"InsertedColumn", kHead + kRows,
     "id,name,note,qty\n1,a,x,10\n2,b,x,20\n3,c,x,30\n4,d,x,40\n5,e,x,50\n", {}, "+C列: \"note\"\n"},
    {"DeletedColumnAndAChangedCell", kHead + kRows, "id,qty\n1,10\n2,20\n3,30\n4,44\n5,50\n", {},
     "-B列: \"name\"\nC5→B5: \"40\" → \"44\"\n"},
    {"MovedColumn", kHead + kRows, "qty,id,name\n10,1,a\n20,2,b\n30,3,c\n40,4,d\n50,5,e\n", {},
     "移動 C列→A列: \"qty\"\n"},
    {"RenamedColumn", kHead + kRows, "id,名前,qty\n" + kRows, {}, "B1: \"name\" → \"名前\"\n"},
    // Without header rows columns pair by number: rows that share fewer than
    // half their cells are not the same row.
    {"NoHeaderRows", kHead + "1,a,10\n", "id,qty,name\n1,10,a\n", {"--header", "0"},
     "-1行目: \"id\", \"name\", \"qty\"\n-2行目: \"1\", \"a\", \"10\"\n+1行目: \"id\", \"qty\", \"name\"\n"
     "+2行目: \"1\", \"10\", \"a\"\n"},
    // By key, a row is the same row when its id is, wherever it went.
    {"KeyColumn", kHead + kRows, kHead + "5,e,50\n1,a,10\n2,B,20\n3,c,30\n6,f,60\n", {"--key", "id"},
     "移動 6行目→2行目: \"5\", \"e\", \"50\"\nB3→B4: \"b\" → \"B\"\n-5行目: \"4\", \"d\", \"40\"\n"
     "+6行目: \"6\", \"f\", \"60\"\n"},
    {"LineBreaksOnly", kHead + kRows, "id,name,qty\r\n1,a,10\r\n2,b,20\r\n3,c,30\r\n4,d,40\r\n5,e,50\r\n", {},
     "改行: LF → CRLF\n"},
    {"EncodingOnly", "\x93\x73\x8E\x73,\x90\x6C\x8C\xFB\r\n" + kTokyoSjis + ",1\r\n" + kTokyoSjis + ",2\r\n", "都市,人口\r\n東京,1\r\n東京,2\r\n",
     {}, "エンコーディング: Shift_JIS(推定) → UTF-8\n"},
    {"Context", kHead + kRows, kHead + "1,a,10\n2,b,20\n3,c,33\n4,d,40\n5,e,50\n", {"--context", "1"},
     " 3行目: \"2\", \"b\", \"20\"\nC4: \"30\" → \"33\"\n 5行目: \"4\", \"d\", \"40\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Tool, AlignedDiff, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AlignedCase>& info) { return std::string(info.param.name); });

TEST(AlignedDiff, Json) {
  Scratch s;
  s.file("a.csv", kHead + kRows);
  s.file("b.csv", kHead + "1,a,10\n9,\"z\"\"\",90\n2,b,20\n3,c,30\n5,e,55\n");
  const Result run = qv(s, {"diff", "--json", "a.csv", "b.csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"before\":\"a.csv\",\"after\":\"b.csv\",\"changes\":["
            "{\"type\":\"row-inserted\",\"newRow\":3,\"cells\":[\"9\",\"z\\\"\",\"90\"]},"
            "{\"type\":\"row-deleted\",\"row\":5,\"cells\":[\"4\",\"d\",\"40\"]},"
            "{\"type\":\"cell\",\"row\":6,\"col\":3,\"newRow\":6,\"newCol\":3,\"before\":\"50\",\"after\":\"55\"}]}\n");
  s.file("b.csv", kHead + kRows);
  EXPECT_EQ(qv(s, {"diff", "--json", "a.csv", "b.csv"}).out, "{\"before\":\"a.csv\",\"after\":\"b.csv\",\"changes\":[]}\n");
}

TEST(AlignedDiff, UnknownKeyIsRefused) {
  Scratch s;
  s.file("a.csv", kHead + kRows);
  s.file("b.csv", kHead + kRows);
  const Result run = qv(s, {"diff", "a.csv", "b.csv", "--key", "nosuch"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qv: キーの列「nosuch」が見つかりません。\n");
}

}  // namespace
}  // namespace qv::cli::test
