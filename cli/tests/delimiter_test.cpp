// Files that are not comma-separated through qv: detected or given, edited
// byte for byte, re-delimited by convert, refused by merge when they differ.
#include <gtest/gtest.h>

#include "tool.h"

namespace qv::cli::test {
namespace {

const std::string kTabs = "id\tname\tnote\r\n1\tSmith, John\t\"a\tb\"\r\n2\tDoe\tx\r\n";

TEST(Delimiter, TabFileEditedInPlace) {
  Scratch s;
  s.file("t.tsv", kTabs);
  Result run = qv(s, {"info", "t.tsv"});
  EXPECT_NE(run.out.find("区切り: タブ\n"), std::string::npos) << run.out;
  EXPECT_EQ(qv(s, {"get", "t.tsv", "B2", "C2"}).out, "Smith, John\na\tb\n");
  run = qv(s, {"set", "t.tsv", "B3=Roe; Jane", "C3=p\tq"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(s / "t.tsv"), "id\tname\tnote\r\n1\tSmith, John\t\"a\tb\"\r\n2\tRoe; Jane\t\"p\tq\"\r\n");
  // An inserted row is made of the file's delimiters.
  run = qv(s, {"insert-rows", "t.tsv", "2", "-o", "-"});
  EXPECT_EQ(run.out, "id\tname\tnote\r\n\t\t\r\n1\tSmith, John\t\"a\tb\"\r\n2\tRoe; Jane\t\"p\tq\"\r\n") << run.err;
}

TEST(Delimiter, GivenOrDetected) {
  Scratch s;
  s.file("s.csv", "a;b,c\n1;2,5\n3;4,5\n");
  // Decimal commas after semicolons: detected as semicolons; the option decides.
  EXPECT_EQ(qv(s, {"get", "s.csv", "B1"}).out, "b,c\n");
  EXPECT_EQ(qv(s, {"get", "s.csv", "B1", "--delimiter", "comma"}).out, "c\n");
  EXPECT_EQ(qv(s, {"get", "s.csv", "A2", "--delimiter=,"}).out, "1;2\n");
  const Result run = qv(s, {"info", "s.csv", "--json", "--delimiter", "\\t"});
  EXPECT_NE(run.out.find("\"delimiterName\":\"tab\""), std::string::npos) << run.out;
  for (const char* bad : {"ab", "\"", ""}) EXPECT_EQ(qv(s, {"info", "s.csv", "--delimiter", bad}).status, 2) << bad;
}

TEST(Delimiter, ConvertReDelimits) {
  Scratch s;
  s.file("s.csv", "Artikel;Preis;Notiz\r\n\xE6\x9D\xB1\xE4\xBA\xAC;1,49;\"sagt \"\"gut\"\"\"\r\nBirnen;2,99;\"a;b\"\r\n;;\r\nx");
  Result run = qv(s, {"convert", "s.csv", "--to", "utf-8", "--delimiter", "comma", "-o", "c.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Every field written anew for the comma; the rows and their line breaks kept.
  EXPECT_EQ(slurp(s / "c.csv"),
            "Artikel,Preis,Notiz\r\n\xE6\x9D\xB1\xE4\xBA\xAC,\"1,49\",\"sagt \"\"gut\"\"\"\r\nBirnen,\"2,99\",a;b\r\n,,\r\nx");
  run = qv(s, {"convert", "c.csv", "--to", "shift-jis", "--delimiter", "tab", "-o", "-"});
  EXPECT_EQ(run.out, "Artikel\tPreis\tNotiz\r\n\x93\x8C\x8B\x9E\t1,49\t\"sagt \"\"gut\"\"\"\r\nBirnen\t2,99\ta;b\r\n\t\t\r\nx")
      << run.err;
}

// Shift_JIS split by pipes: ポ is 83 7C, its second byte a pipe's.
TEST(Delimiter, ShiftJisPipeFile) {
  Scratch s;
  // 品名|ポテト / ポ|"ポ|タ" / ソ|表
  const std::string file = "\x95\x69\x96\xBC|\x83\x7C\x83\x65\x83\x67\r\n\x83\x7C|\"\x83\x7C|\x83\x5E\"\r\n\x83\x5C|\x95\x5C\r\n";
  s.file("p.txt", file);
  Result run = qv(s, {"info", "p.txt"});
  EXPECT_NE(run.out.find("区切り: パイプ"), std::string::npos) << run.out;
  EXPECT_EQ(qv(s, {"get", "p.txt", "B1", "A2", "B2", "B3"}).out, "ポテト\nポ\nポ|タ\n表\n");
  run = qv(s, {"set", "p.txt", "A3=ポポ"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(s / "p.txt"), file.substr(0, file.size() - 7) + "\x83\x7C\x83\x7C|\x95\x5C\r\n");
  run = qv(s, {"convert", "p.txt", "--to", "utf-8", "--delimiter", "comma", "-o", "-"});
  EXPECT_EQ(run.out, "品名,ポテト\r\nポ,ポ|タ\r\nポポ,表\r\n") << run.err;
}

TEST(Delimiter, MergeRefusesAnotherDelimiter) {
  Scratch s;
  s.file("t.tsv", "a\tb\n1\t2\n");
  s.file("c.csv", "a,b\n3,4\n");
  s.file("u.tsv", "a\tb\n5\t6\n");
  Result run = qv(s, {"merge", "t.tsv", "c.csv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("区切り文字が違います（このファイル: タブ / 追加側: カンマ）"), std::string::npos) << run.err;
  EXPECT_EQ(slurp(s / "t.tsv"), "a\tb\n1\t2\n");
  run = qv(s, {"merge", "t.tsv", "u.tsv", "-o", "-"});
  EXPECT_EQ(run.out, "a\tb\n1\t2\n5\t6\n") << run.err;
  // A file of one line has no delimiter of its own to differ: it shares the document's.
  s.file("one.txt", "7\t8,5\n");
  run = qv(s, {"merge", "t.tsv", "one.txt", "--skip", "0", "-o", "-"});
  EXPECT_EQ(run.out, "a\tb\n1\t2\n7\t8,5\n") << run.err;
}

}  // namespace
}  // namespace qv::cli::test
