// The subcommands that read and write files, against fixtures with odd bytes:
// only what was asked for changes, and a refusal leaves the file as it was.
#include <gtest/gtest.h>

#include "tool.h"

namespace qv::cli::test {
namespace {

const std::string kBom = "\xEF\xBB\xBF";
// 東京,大阪 in Shift_JIS.
const std::string kUtf16("\xFF\xFE" "a\0,\0", 6);
const std::string kTokyo = "\x93\x8C\x8B\x9E", kOsaka = "\x91\xE5\x8D\xE3";

// What the merge cases append: a header row, then a row with a needlessly
// quoted field.
const std::string kOther = "x,y\n1,\"2\"\n3,4\n";

struct Case {
  const char* name;
  std::string fixture;              // f.csv before the run (other.csv is kOther)
  std::vector<std::string> args;    // run in the fixture's directory
  int status;
  std::string after;                // f.csv after the run (the fixture when refused)
  std::string out = {};             // standard output, exactly
  std::string err = {};             // contained in standard error
};

class Edits : public testing::TestWithParam<Case> {};

TEST_P(Edits, ChangeOnlyWhatWasAsked) {
  const Case& c = GetParam();
  Scratch s;
  s.file("f.csv", c.fixture);
  s.file("other.csv", kOther);
  const Result run = qv(s, c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(slurp(s / "f.csv"), c.after);
  EXPECT_EQ(run.out, c.out);
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  if (c.status != 0) EXPECT_NE(run.err, "");
  // Nothing is left beside the file, whatever happened.
  EXPECT_EQ(listing(s.dir()), (std::vector<std::string>{"f.csv", "other.csv"}));
}

const Case kCases[] = {
    // set: a byte-order mark, mixed line breaks and no final break stay.
    {"SetKeepsBomAndBreaks", kBom + "a,b\r\n\"c\",d\ne,f", {"set", "f.csv", "B1=x", "3,2=g"}, 0,
     kBom + "a,x\r\n\"c\",d\ne,g"},
    // A field quoted without need is written bare when edited; its neighbours keep their quotes.
    {"SetUnquotesNeedlessQuotes", "\"a\",\"b\"\n", {"set", "f.csv", "a1=y"}, 0, "y,\"b\"\n"},
    // Bytes after a closing quote belong to the field: replaced with it, kept beside it.
    {"SetBytesAfterQuote", "\"ab\"x,1\n\"cd\"y,2\n", {"set", "f.csv", "A1=z", "B2=3"}, 0, "z,1\n\"cd\"y,3\n"},
    {"SetShiftJis", kTokyo + ",1\r\n", {"set", "f.csv", "A1=大阪"}, 0, kOsaka + ",1\r\n"},
    {"SetQuotesWhatNeedsIt", "a,b\n", {"set", "f.csv", "B1=x,\"y\"\nz"}, 0, "a,\"x,\"\"y\"\"\nz\"\n"},
    {"SetExtendsShortRow", "a,b\nc\n", {"set", "f.csv", "B2=d"}, 0, "a,b\nc,d\n"},
    {"SetSameTextWritesNothing", "\"a\",b\n", {"set", "f.csv", "A1=a"}, 0, "\"a\",b\n"},
    {"SetLossyRefused", kTokyo + ",1\r\n", {"set", "f.csv", "B1=😀"}, 1, kTokyo + ",1\r\n", "",
     "Shift_JIS(推定) で表現できない文字が 1 文字あります。"},
    {"SetLossyAllowed", kTokyo + ",1\r\n", {"set", "f.csv", "B1=😀", "--lossy"}, 0, kTokyo + ",?\r\n"},
    // Characters input methods type in a form Shift_JIS lacks: refused, naming the cells; with
    // --variants in the form the file holds (〜 as ～, 81 60), with "?" only where none exists.
    {"SetVariantRefused", kTokyo + ",1\r\n", {"set", "f.csv", "B1=1〜2", "A1=−"}, 1, kTokyo + ",1\r\n", "",
     "で表現できない文字が 2 文字あります。\n「?」に置き換えて書き込むには --lossy を付けてください。\n"
     "そのうち 2 文字は --variants で"},
    {"SetVariantNamesCells", kTokyo + ",1\r\n", {"set", "f.csv", "B1=1〜2😀", "A1=−"}, 1, kTokyo + ",1\r\n", "",
     "A1「−」、B1「〜😀」"},
    {"SetVariants", kTokyo + ",1\r\n", {"set", "f.csv", "B1=1〜2", "A1=−", "--variants"}, 0,
     "\x81\x7c,1\x81\x60" "2\r\n"},
    {"SetVariantsLeaveTheRestRefused", kTokyo + ",1\r\n", {"set", "f.csv", "B1=〜😀", "--variants"}, 1,
     kTokyo + ",1\r\n", "", "で表現できない文字が 1 文字あります。"},
    {"SetVariantsAndLossy", kTokyo + ",1\r\n", {"set", "f.csv", "B1=〜😀", "--variants", "--lossy"}, 0,
     kTokyo + ",\x81\x60?\r\n"},
    {"SetOutsideRefused", "a,b\n", {"set", "f.csv", "C1=x"}, 1, "a,b\n", "", "セル C1 は表の範囲外です（1 行 × 2 列）。"},
    {"SetAfterOpenQuoteRefused", "a,b,c\nd,\"e", {"set", "f.csv", "C2=x"}, 1, "a,b,c\nd,\"e", "",
     "セル C2 は閉じていない引用符の後にあるため書き込めません。"},
    {"SetBadCellIsUsage", "a\n", {"set", "f.csv", "A0=x"}, 2, "a\n", "", "セルの指定が読めません: A0"},
    {"SetWithoutTextIsUsage", "a\n", {"set", "f.csv", "A1"}, 2, "a\n", "", "CELL=TEXT"},
    {"SetToStdout", "a,b\r\n", {"set", "f.csv", "B1=c", "-o", "-"}, 0, "a,b\r\n", "a,c\r\n"},

    // get: UTF-8 out, whatever the file's encoding; missing cells of a short row read empty.
    {"GetTexts", kTokyo + ",\"x\"\"y\"\r\n1\r\n", {"get", "f.csv", "A1", "1,2", "B2"}, 0,
     kTokyo + ",\"x\"\"y\"\r\n1\r\n", "東京\nx\"y\n\n"},
    {"GetJson", "\"a\nb\",c\n", {"get", "f.csv", "A1", "B1", "--json"}, 0, "\"a\nb\",c\n", "[\"a\\nb\",\"c\"]\n"},
    {"GetOutsideRefused", "a\n", {"get", "f.csv", "A2"}, 1, "a\n", "", "セル A2 は表の範囲外です"},

    // Structural edits keep every other byte; new rows take the file's line break.
    {"InsertRows", "a,b\r\nc,d\r\n", {"insert-rows", "f.csv", "2", "2"}, 0, "a,b\r\n,\r\n,\r\nc,d\r\n"},
    {"InsertRowAtEndEndsLastLine", "a,b\r\nc,d", {"insert-rows", "f.csv", "3"}, 0, "a,b\r\nc,d\r\n,\r\n"},
    {"InsertRowOutsideRefused", "a\n", {"insert-rows", "f.csv", "3"}, 1, "a\n", "", "行 3 は範囲外です（1 行）。"},
    {"DeleteRows", "\"h\",x\r\na,1\nb,2", {"delete-rows", "f.csv", "2"}, 0, "\"h\",x\r\nb,2"},
    {"DeleteRowsPastEndRefused", "a\nb\n", {"delete-rows", "f.csv", "2", "2"}, 1, "a\nb\n", "", "範囲外"},
    {"SortNumericBelowHeader", "h,n\nb,10\na,9\nc,9\n", {"sort", "f.csv", "B", "--numeric", "--skip", "1"}, 0,
     "h,n\na,9\nc,9\nb,10\n"},
    {"SortDescending", "\"b\",1\r\na,2\r\nc,3\r\n", {"sort", "f.csv", "1", "--desc"}, 0, "c,3\r\n\"b\",1\r\na,2\r\n"},
    {"SortBadColumnIsUsage", "a\n", {"sort", "f.csv", "B2"}, 2, "a\n", "", "列の指定が読めません"},

    // Merge: the other file's rows with their bytes, this file's line breaks.
    {"Merge", "a,b\r\nc,d", {"merge", "f.csv", "other.csv"}, 0, "a,b\r\nc,d\r\n1,\"2\"\r\n3,4\r\n", "",
     "2 行を末尾に追加しました"},
    {"MergeSkipNone", "a,b\n", {"merge", "f.csv", "other.csv", "--skip", "0"}, 0, "a,b\nx,y\n1,\"2\"\n3,4\n"},
    {"MergeOtherEncodingRefused", kTokyo + ",1\n", {"merge", "f.csv", "other.csv"}, 1, kTokyo + ",1\n", "",
     "マージできません:\nエンコーディングが違います（このファイル: Shift_JIS(推定) / 追加側: UTF-8）"},
    {"MergeOtherWidthRefused", "a\n", {"merge", "f.csv", "other.csv"}, 1, "a\n", "",
     "マージできません:\n列数が一致しません（このファイル: 1列 / 追加側: 2列）"},

    // Convert: the export's rule for text the target cannot hold.
    {"ConvertToUtf8Bom", kTokyo + ",1\r\n", {"convert", "f.csv", "--to", "utf-8", "--bom"}, 0,
     kBom + "東京,1\r\n"},
    {"ConvertLossyRefused", "😀,東京\n", {"convert", "f.csv", "--to", "euc-jp"}, 1, "😀,東京\n", "",
     "EUC-JP で表現できない文字が 1 文字あります。"},
    {"ConvertLossyAllowed", "😀,東京\n", {"convert", "f.csv", "--to=shift-jis", "--lossy"}, 0, "?," + kTokyo + "\n"},
    // Labels as qv prints them, in any case.
    {"ConvertPrintedLabel", kTokyo + ",1\r\n", {"convert", "f.csv", "--encoding", "Shift_JIS", "--to", "UTF-8"}, 0,
     "東京,1\r\n"},
    {"ConvertBomOnlyForUtf8", "a\n", {"convert", "f.csv", "--to", "euc-jp", "--bom"}, 2, "a\n", "",
     "--bom は utf-8 への変換にだけ付けられます。"},
    {"ConvertUnknownLabelIsUsage", "a\n", {"convert", "f.csv", "--to", "latin1"}, 2, "a\n", "",
     "文字コード「latin1」には変換できません。"},

    // find and replace: the find bar's options; a replacement splices only the matching cells.
    {"FindLiteral", "Ab,x\n\"ab\",AB\n", {"find", "f.csv", "ab"}, 0, "Ab,x\n\"ab\",AB\n", "A1\t\"Ab\"\nA2\t\"ab\"\nB2\t\"AB\"\n"},
    {"FindCaseWholeJson", "Ab,x\nab,xab\n", {"find", "f.csv", "ab", "--case", "--whole", "--json"}, 0, "Ab,x\nab,xab\n",
     "[{\"cell\":\"A2\",\"row\":2,\"col\":1,\"text\":\"ab\"}]\n"},
    {"FindPattern", kTokyo + ",12\r\n3,x\r\n", {"find", "f.csv", "^\\d+$", "--regex"}, 0, kTokyo + ",12\r\n3,x\r\n",
     "B1\t\"12\"\nA2\t\"3\"\n"},
    {"FindBadPatternRefused", "a\n", {"find", "f.csv", "(a", "--regex"}, 1, "a\n", "", "正規表現が正しくありません"},
    {"ReplaceGroups", "d,\"2024-01-31\"\r\nx,1999-12-01\r\ny,24-1-1",
     {"replace", "f.csv", "(\\d{4})-(\\d+)-(\\d+)", "$3/$2/$1", "--regex", "--whole"}, 0,
     "d,31/01/2024\r\nx,01/12/1999\r\ny,24-1-1", "", "2件を置換"},
    {"ReplaceShiftJisLiteral", kTokyo + ",\"a\",b\r\n", {"replace", "f.csv", "東京", "大阪"}, 0, kOsaka + ",\"a\",b\r\n", "",
     "1件を置換"},
    {"ReplaceRunawayPatternDecidesEveryCell", std::string(3000, 'a') + "b,aa\n", {"replace", "f.csv", "^(a+)+$", "x", "--regex"},
     0, std::string(3000, 'a') + "b,x\n", "", "1件を置換"},
    {"FindLookAheadRefused", "ab\n", {"find", "f.csv", "a(?=b)", "--regex"}, 1, "ab\n", "", "先読みと後読みは使えません"},

    // dedupe: the first row of each group stays, with its bytes; header rows stay.
    {"DedupeAllColumns", "h,h\r\na,1\r\n\"a\",1\r\nb,2\r\nh,h", {"dedupe", "f.csv", "--skip", "1"}, 0,
     "h,h\r\na,1\r\nb,2\r\nh,h", "", "1 行の重複行を削除しました"},
    {"DedupeByKey", "a,1\nb,1\nc,2\n", {"dedupe", "f.csv", "--key", "B"}, 0, "a,1\nc,2\n", "", "1 行"},
    {"DedupeNothing", "a\nb\n", {"dedupe", "f.csv"}, 0, "a\nb\n", "", "0 行"},
    {"DedupeBadKeyRefused", "a\n", {"dedupe", "f.csv", "--key", "C"}, 1, "a\n", "", "列 C は範囲外です"},

    // stats: the panel's figures.
    {"Stats", "n\n10\n2.5\n\nx\n10\n", {"stats", "f.csv", "A", "--skip", "1", "--top", "1"}, 0, "n\n10\n2.5\n\nx\n10\n",
     "列 A\n  行数\t5\n  空のセル\t1\n  異なる値\t4\n  数値\t3\n  最小\t2.5\n  最大\t10\n  合計\t22.5\n  平均\t7.5\n"
     "  多い値\n    2\t\"10\"\n"},

    // Files the window refuses, the tool refuses with the window's words.
    {"Utf16Refused", kUtf16, {"info", "f.csv"}, 1, kUtf16, "",
     "UTF-16 のCSVはまだ開けません（検出のみ対応）。"},
    {"MissingFileRefused", "a\n", {"get", "none.csv", "A1"}, 1, "a\n", "",
     "ファイルを開けませんでした:\nnone.csv\nNo such file or directory (os error 2)"},
    // UTF-16 is read, never written: an edit would put single bytes into it.
    {"Utf16SetRefused", kUtf16, {"set", "f.csv", "A1=x", "--lossy", "--encoding", "utf-16le"}, 1, kUtf16, "",
     "UTF-16 のファイルには書き込めません。"},
    {"Utf16SortRefused", kUtf16, {"sort", "f.csv", "A", "--encoding", "UTF-16LE"}, 1, kUtf16, "", "UTF-16"},
    {"Utf16InsertRefused", kUtf16, {"insert-rows", "f.csv", "1", "--encoding", "utf-16le"}, 1, kUtf16, "", "UTF-16"},
    {"Utf16DeleteRefused", kUtf16, {"delete-rows", "f.csv", "1", "--encoding", "utf-16le"}, 1, kUtf16, "", "UTF-16"},
    {"Utf16MergeRefused", kUtf16, {"merge", "f.csv", "other.csv", "--encoding", "utf-16le"}, 1, kUtf16, "", "UTF-16"},
    {"Utf16ConvertRefused", kUtf16, {"convert", "f.csv", "--to", "utf-8", "--encoding", "utf-16le"}, 1, kUtf16, "",
     "UTF-16"},
    {"Utf16ReadWithLabel", kUtf16, {"get", "f.csv", "A1", "--encoding", "utf-16le"}, 0, kUtf16, "a\n"},
    {"UnknownEncodingRefused", "a\n", {"get", "f.csv", "A1", "--encoding", "latin1"}, 1, "a\n", "",
     "文字コード「latin1」では開けません。"},
    {"UnknownSubcommandIsUsage", "a\n", {"frobnicate"}, 2, "a\n", "", "使い方: qv"},
    {"UnknownOptionIsUsage", "a\n", {"get", "f.csv", "A1", "--jsn"}, 2, "a\n", "", "知らないオプションです: --jsn"},
};

INSTANTIATE_TEST_SUITE_P(Tool, Edits, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every way of naming the three encodings, as qv info prints them and as the
// decoders name them, in any case.
TEST(Labels, PrintedNamesInAnyCase) {
  Scratch s;
  s.file("sjis.csv", kTokyo + "\r\n");
  s.file("euc.csv", "\xc5\xec\xb5\xfe\r\n");
  s.file("utf8.csv", "東京\r\n");
  const std::pair<const char*, std::vector<const char*>> files[] = {
      {"sjis.csv", {"Shift_JIS", "shift_jis", "SHIFT-JIS", "shift-jis"}},
      {"euc.csv", {"EUC-JP", "euc_jp", "Euc-Jp", "euc-jp"}},
      {"utf8.csv", {"UTF-8", "utf-8", "Utf-8"}},
  };
  for (const auto& [file, labels] : files)
    for (const char* label : labels) {
      const Result run = qv(s, {"get", file, "A1", "--encoding", label});
      EXPECT_EQ(run.status, 0) << label << ": " << run.err;
      EXPECT_EQ(run.out, "東京\n") << label;
    }
}

}  // namespace
}  // namespace qv::cli::test
