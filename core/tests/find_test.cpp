// Find and replace over a document: which cells are listed, and what a
// replacement writes.
#include "document/find.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "document_fixtures.h"
#include "text/case_map.h"

namespace qv {
namespace {

CellList pairs(std::initializer_list<std::uint32_t> v) { return CellList(v); }

TEST(Find, ListsMatchingCellsInReadingOrder) {
  struct Case {
    const char* csv;
    std::u16string query;
    CellList want;
  } cases[] = {
      {"xAbx,AB,ab\nzz,a b,\n", u"ab", pairs({0, 0, 0, 1, 0, 2})},
      {"a.b,axb\n", u"a.b", pairs({0, 0})},
      {"x\n", u"", pairs({})},
      // quoted content reads with its quotes undoubled; a short row's missing cells never match
      {"\"say \"\"hi\"\"\",q\nhi\n", u"\"hi\"", pairs({0, 0})},
      // ASCII cells and decoded ones alike; U+0130 lower-cases to i and a combining dot
      {"\xC4\xB0stanbul,ISTANBUL\n", u"i", pairs({0, 0, 0, 1})},
      {"\xC4\xB0stanbul,ISTANBUL\n", u"i\u0307s", pairs({0, 0})},
      // a capital sigma at a word's end reads as the final form
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3,\xCE\xA3\xCE\x91\n", u"\u03C3", pairs({0, 1})},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3,\xCE\xA3\xCE\x91\n", u"\u03C2", pairs({0, 0})},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv);
    EXPECT_EQ(findCells(*doc, k.query), k.want) << k.csv;
  }
}

TEST(Find, ShiftJisCellsAndEditedTextsIncludingCellsPastARowsEnd) {
  // 東京,ＡＢＣ / 大阪 (a short row), Shift_JIS
  auto doc = openText("\x93\x8C\x8B\x9E,\x82\x60\x82\x61\x82\x62\r\n\x91\xE5\x8D\xE3\r\n");
  ASSERT_EQ(doc->enc.name, "shift-jis");
  EXPECT_EQ(findCells(*doc, u"\uFF41\uFF42"), pairs({0, 1}));  // ａｂ
  doc->set(0, 0, u"大阪府");
  doc->set(1, 1, u"大阪");
  EXPECT_EQ(findCells(*doc, u"大阪"), pairs({0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(findCells(*doc, u"東京"), pairs({}));
}

TEST(Replace, LiteralTextsComparedByUpperCase) {
  struct Case {
    std::u16string text, find, rep, want;
  } cases[] = {
      {u"a.b axb", u"a.b", u"$&", u"$& axb"},
      {u"abcABC", u"abc", u"x", u"xx"},
      {u"(a+)[b]", u"(A+)[B]", u"$1\\", u"$1\\"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"ＡＢｃ", u"ａｂＣ", u"-", u"-"},
      // ſ upper-cases to S, but a non-ASCII character never matches an ASCII one
      {u"\u017Fs", u"s", u"t", u"\u017Ft"},
      {u"abc", u"", u"x", u"abc"},
  };
  for (const Case& k : cases) EXPECT_EQ(replaceLiteral(k.text, k.find, k.rep), k.want);
}

TEST(Replace, WritesOnlyChangedCellsAsOneStep) {
  auto doc = openText("ab,AB,x\n\"aB\",b,ab\n");
  const CellList listed = findCells(*doc, u"ab");
  ASSERT_EQ(listed, pairs({0, 0, 0, 1, 1, 0, 1, 2}));
  const auto before = text(doc->u8);
  ReplaceResult r = replaceInCells(*doc, listed, u"ab", u"ab-ab");
  EXPECT_EQ(r.written, 4u);
  EXPECT_EQ(doc->get(1, 0), u"ab-ab");
  // every cell still holds the query, so all stay listed
  EXPECT_EQ(r.matches, listed);
  EXPECT_EQ(doc->undoStack.size(), 1u);
  ASSERT_TRUE(doc->undo());
  EXPECT_FALSE(doc->dirty());
  EXPECT_EQ(text(doc->u8), before);

  // a cell whose text the replacement leaves as it was is neither written nor counted
  doc->set(0, 2, u"ab");
  r = replaceInCells(*doc, findCells(*doc, u"ab"), u"AB", u"ab");
  EXPECT_EQ(r.written, 2u);  // AB and aB
  r = replaceInCells(*doc, findCells(*doc, u"ab"), u"ab", u"z");
  EXPECT_EQ(r.written, 5u);
  EXPECT_EQ(r.matches, pairs({}));
  EXPECT_EQ(findCells(*doc, u"ab"), pairs({}));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(FindOptions, CaseWholeCellAndPatterns) {
  struct Case {
    const char* csv;
    std::u16string query;
    FindOptions options;
    CellList want;
  } cases[] = {
      {"Ab,ab,xab\n", u"ab", {.matchCase = true}, pairs({0, 1, 0, 2})},
      {"Ab,ab,xab\n", u"ab", {.wholeCell = true}, pairs({0, 0, 0, 1})},
      {"Ab,ab,xab\n", u"ab", {.matchCase = true, .wholeCell = true}, pairs({0, 1})},
      // a pattern reads code points: one dot for 東 and one for an emoji outside the BMP
      {"東京,\xF0\x9F\x98\x80x,ab\n", u"^.x?$", {.regex = true}, pairs({0, 1})},
      {"東京,\xF0\x9F\x98\x80x,ab\n", u"^..$", {.regex = true}, pairs({0, 0, 0, 1, 0, 2})},
      // without matchCase letters fold, also beyond ASCII
      {"\xC3\x89t\xC3\xA9,ete\n", u"^\u00e9T\u00c9$", {.regex = true}, pairs({0, 0})},
      {"\xC3\x89t\xC3\xA9,ete\n", u"^\u00e9T\u00c9$", {.matchCase = true, .regex = true}, pairs({})},
      // whole cell asks the pattern to cover the text
      {"a1,1,12\n", u"\\d", {.wholeCell = true, .regex = true}, pairs({0, 1})},
      {"a1,1,12\n", u"\\d", {.regex = true}, pairs({0, 0, 0, 1, 0, 2})},
      // a class and an alternation; empty cells never match, even an empty pattern match
      {"x,,y\n\"\",q\n", u"[xy]|q", {.regex = true}, pairs({0, 0, 0, 2, 1, 1})},
      {"x,,y\n", u"z*", {.regex = true}, pairs({0, 0, 0, 2})},
      // literal characters stay literal without the option
      {"a.b,axb\n", u"a.b", {.matchCase = true}, pairs({0, 0})},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv);
    const FindResult got = findCells(*doc, k.query, k.options);
    EXPECT_EQ(got.cells, k.want) << k.csv << " " << std::string(k.query.begin(), k.query.end());
    EXPECT_EQ(got.skipped, 0u);
    EXPECT_EQ(got.error, "");
  }
}

// The engine's syntax as the find bar documents it, on cells of every kind.
TEST(FindOptions, PatternSyntax) {
  struct Case {
    const char* csv;
    std::u16string query;
    FindOptions options;
    CellList want;
  } cases[] = {
      // full-width letters fold too; with matchCase they stay apart
      {"ＡＢ,ａｂ,ab\n", u"ａｂ", {.regex = true}, pairs({0, 0, 0, 1})},
      {"ＡＢ,ａｂ,ab\n", u"ａｂ", {.matchCase = true, .regex = true}, pairs({0, 1})},
      {"K,k,x\n", u"\u212A", {.regex = true}, pairs({0, 0, 0, 1})},  // the Kelvin sign folds to k
      {"東京,とうきょう,トウキョウ,tokyo\n", u"^\\p{Han}+$", {.regex = true}, pairs({0, 0})},
      {"東京,とうきょう,トウキョウ,tokyo\n", u"\\p{Hiragana}|\\p{Katakana}", {.regex = true}, pairs({0, 1, 0, 2})},
      {"東京,とうきょう,トウキョウ,tokyo\n", u"^\\w+$", {.regex = true}, pairs({0, 3})},  // \w is ASCII
      // a dot is one character, outside the BMP too, but never a line break of a cell, CR LF or LF
      {"\"a\r\nb\",\"a\nb\",a\xF0\x9F\x98\x80" "b,ab\n", u"^a.b$", {.regex = true}, pairs({0, 2})},
      {"\"a\r\nb\",\"a\nb\",a\xF0\x9F\x98\x80" "b,ab\n", u"^a.*b$", {.regex = true}, pairs({0, 2, 0, 3})},
      {"\"a\r\nb\",\"a\nb\",a\xF0\x9F\x98\x80" "b,ab\n", u"^a.", {.regex = true}, pairs({0, 2, 0, 3})},
      {"\"a\r\nb\",\"a\nb\",a\xF0\x9F\x98\x80" "b,ab\n", u"^a[^.]", {.regex = true}, pairs({0, 0, 0, 1, 0, 2, 0, 3})},
      {"\"a\r\nb\",\"a\nb\",a\xF0\x9F\x98\x80" "b,ab\n", u"a\\r?\\nb", {.regex = true}, pairs({0, 0, 0, 1})},
      {"\"a\r\nb\",\"a\nb\",a\xF0\x9F\x98\x80" "b,ab\n", u"a[.]b|a\\.b|\\Qa.b\\E", {.regex = true}, pairs({})},
      // ^ and $ are the ends of the cell; (?m) makes them the ends of its lines
      {"\"a\nb\",b\n", u"^b$", {.regex = true}, pairs({0, 1})},
      {"\"a\nb\",b\n", u"(?m)^b$", {.regex = true}, pairs({0, 0, 0, 1})},
      {"a cat,concat\n", u"\\bcat\\b", {.regex = true}, pairs({0, 0})},
      // whole cell takes any branch that covers the text, not only the first that matches
      {"ab,a,abc\n", u"a|ab", {.wholeCell = true, .regex = true}, pairs({0, 0, 0, 1})},
      {"aab,ab\n", u"a{2}b", {.regex = true}, pairs({0, 0})},
      {"aab,ab\n", u"(?:a+?)b", {.wholeCell = true, .regex = true}, pairs({0, 0, 0, 1})},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv);
    const FindResult got = findCells(*doc, k.query, k.options);
    EXPECT_EQ(got.cells, k.want) << k.csv << " " << std::string(k.query.begin(), k.query.end());
    EXPECT_EQ(got.error, "");
  }
}

// A pattern search reads stored cells in their own bytes where it can and
// passes over those without a byte that could begin a match: the cells it
// lists are those a plain loop over the cells' texts finds.
TEST(FindOptions, PatternsFindWhatAPlainLoopFinds) {
  const std::pair<const char*, std::optional<std::string>> docs[] = {
      // UTF-8 with quotes doubled, a comma inside quotes, broken sequences, wide letters and 漢
      {"東京,12,\"a\"\"b\",\"名詞,固有\",x\xFFy,ａｂ,K\r\n\"x\ny\",\xC3(,\xE2\x84\xAA,\xEF\xBF\xBD,007,k,\"\",\xE6\xBC\xA2\r\n", "utf-8"},
      // Shift_JIS: 東京, 名詞,固有 quoted, ゆ (a trail byte of 0x96, the lead byte of 名), half-width カ, 12
      {"\x93\x8C\x8B\x9E,\"\x96\xBC\x8E\x8C,\x8C\xC5\x97\x4C\",\x82\x96,\xB6,12,a\"b\r\n\x96\xBC,x\x81,K\r\n", "shift-jis"},
      // EUC-JP: 東京, 12
      {"\xC5\xEC\xB5\xFE,12,ab\n", "euc-jp"},
  };
  const std::u16string patterns[] = {u"[0-9]+|名詞,(固有|副詞)", u"\\d", u"^a\"b$", u"東", u"k", u"\\x{FFFD}", u"ａ",
                                     u"[^a]", u"y$", u"京$", u"ｶ|カ", u"^$|x", u"(?i)Y",
                                     u"\\p{Han}$"};
  for (const auto& [csv, label] : docs) {
    auto doc = openText(csv, label);
    doc->set(1, 2, u"12東");
    for (const std::u16string& pattern : patterns)
      for (const bool matchCase : {false, true})
        for (const bool wholeCell : {false, true}) {
          const FindOptions options{.matchCase = matchCase, .wholeCell = wholeCell, .regex = true};
          CellPattern plain(pattern, options);
          CellList want;
          for (std::uint32_t r = 0; r < doc->rows(); ++r)
            for (std::uint32_t c = 0; c < doc->cols(); ++c)
              if (plain.matches(doc->get(r, c))) want.insert(want.end(), {r, c});
          EXPECT_EQ(findCells(*doc, pattern, options).cells, want)
              << doc->enc.name << " " << std::string(pattern.begin(), pattern.end()) << " " << matchCase << wholeCell;
        }
  }
}

TEST(FindOptions, AreaEditsAndBadPatterns) {
  auto doc = openText("a,a,a\na,a,a\na,a,a\n");
  doc->set(1, 1, u"b");
  EXPECT_EQ(findCells(*doc, u"a", {}, {1, 1, 2, 2}).cells, pairs({1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(findCells(*doc, u"b", {.matchCase = true}, {0, 0, 1, 1}).cells, pairs({1, 1}));
  const struct {
    std::u16string pattern;
    std::string why;
  } bad[] = {
      {u"(a", "( と ) が対応していません"},
      {u"a)", "( と ) が対応していません"},
      {u"[a", "[ と ] が対応していません"},
      {u"a{2,1}", "{ } の中の回数が正しくありません"},
      {u"a{1001}", "{ } の中の回数が正しくありません"},
      {u"*a", "繰り返しの前に文字がありません"},
      {u"a**", "繰り返しの書き方が正しくありません"},
      {u"\\", "最後の \\ の後に文字がありません"},
      {u"\\q", "\\ の後の文字が正しくありません「\\q」"},
      {u"[[:kanji:]]", "文字クラスの名前が正しくありません"},
      {u"[z-a]", "文字の範囲が正しくありません"},
      {u"\\p{Kanji}", "文字クラスの名前が正しくありません"},
      {u"(a)\\1", "後方参照は使えません"},
      {u"a(?=b)", "先読みと後読みは使えません"},
      {u"(?<!a)b", "先読みと後読みは使えません"},
      {u"(?<y>.)", "(?P<名前>…)"},
      // worded after the pattern as typed, though its dots are read as classes
      {u"(.", "( と ) が対応していません"},
  };
  for (const auto& [pattern, why] : bad) {
    const FindResult r = findCells(*doc, pattern, {.regex = true});
    EXPECT_TRUE(r.cells.empty());
    EXPECT_EQ(r.error.rfind("正規表現が正しくありません: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(why), std::string::npos) << r.error;
  }
}

TEST(ReplaceOptions, GroupReferencesWholeCellsAndCase) {
  struct Case {
    const char* csv;
    std::u16string find, rep;
    FindOptions options;
    std::u16string want;  // cell A1 afterwards
  } cases[] = {
      {"2024-01-31\n", u"(\\d+)-(\\d+)-(\\d+)", u"$3/$2/$1", {.regex = true}, u"31/01/2024"},
      {"abcabc\n", u"b", u"[$&]", {.regex = true}, u"a[b]ca[b]c"},
      {"abc\n", u"b", u"$$1 $` $'", {.regex = true}, u"a$1 a cc"},
      {"aBc\n", u"b", u"x", {.regex = true}, u"axc"},
      {"aBc\n", u"b", u"x", {.matchCase = true, .regex = true}, u"aBc"},
      // an empty match replaces between characters, once each
      {"ab\n", u"x*", u"-", {.regex = true}, u"-a-b-"},
      {"東京都\n", u"^(.)(.)", u"$2$1", {.regex = true}, u"京東都"},
      {"abc\n", u"abc|b", u"<$&>", {.wholeCell = true, .regex = true}, u"<abc>"},
      // the longest group number there is; unknown ones as typed; a group that took no part is empty
      {"ab\n", u"(a)", u"$12|$2|$0|$", {.regex = true}, u"a2|$2|$0|$b"},
      {"b\n", u"(a)|(b)", u"[$1$2]", {.regex = true}, u"[b]"},
      {"a\xF0\x9F\x98\x80" "b\n", u"(.)", u"<$1>", {.regex = true}, u"<a><\U0001F600><b>"},
      {"ＡＢ\n", u"ａ", u"x", {.regex = true}, u"xＢ"},
      {"ABab\n", u"ab", u"x", {.matchCase = true}, u"ABx"},
      {"AB\n", u"ab", u"$&", {.wholeCell = true}, u"$&"},
      {"ab\n", u"a", u"$&", {.matchCase = true}, u"$&b"},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv);
    const FindResult listed = findCells(*doc, k.find, k.options);
    replaceInCells(*doc, listed.cells, k.find, k.rep, k.options);
    EXPECT_EQ(doc->get(0, 0), k.want) << k.csv;
  }
}

TEST(ReplaceOptions, PatternReplaceAllIsOneStepAndKeepsTheOtherBytes) {
  const char* csv = "id,date\r\n1,\"2024-01-31\"\r\n2,x\r\n3,2023-12-01";
  auto doc = openText(csv);
  const FindResult listed = findCells(*doc, u"(\\d{4})-(\\d\\d)-(\\d\\d)", {.regex = true});
  ASSERT_EQ(listed.cells, pairs({1, 1, 3, 1}));
  const ReplaceResult r = replaceInCells(*doc, listed.cells, u"(\\d{4})-(\\d\\d)-(\\d\\d)", u"$3.$2.$1", {.regex = true});
  EXPECT_EQ(r.written, 2u);
  EXPECT_TRUE(r.matches.empty());
  EXPECT_EQ(doc->undoStack.size(), 1u);
  EXPECT_EQ(text(doc->spliceSave().out), "id,date\r\n1,31.01.2024\r\n2,x\r\n3,01.12.2023");
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), csv);
}

// A lone surrogate (an edit can hold one) is read as U+FFFD, but what is
// written is copied from the cell, so it is kept as it was or replaced as a
// whole character, never turned into U+FFFD.
TEST(ReplaceOptions, LoneSurrogatesAreKeptAsTheyWere) {
  auto doc = openText("x,y\n");
  const std::u16string lone = u"a\xD800" "b";
  struct Case {
    std::u16string find, rep, want;
  } cases[] = {
      {u"b", u"c", u"a\xD800" "c"},
      {u"(.)", u"<$1>", u"<a><\xD800><b>"},
      {u"a.b", u"[$&]", u"[a\xD800" "b]"},
      {u"^a(.)", u"$1", u"\xD800" "b"},
      {u"x*", u"-", u"-a-\xD800-b-"},
  };
  for (const Case& k : cases) {
    doc->set(0, 0, lone);
    const FindResult listed = findCells(*doc, k.find, {.regex = true}, {0, 0, 0, 0});
    ASSERT_EQ(listed.cells, pairs({0, 0}));
    const ReplaceResult r = replaceInCells(*doc, listed.cells, k.find, k.rep, {.regex = true});
    EXPECT_EQ(r.written, 1u);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(doc->get(0, 0), k.want) << std::string(k.find.begin(), k.find.end());
  }
}

// Patterns that make a backtracking matcher take time exponential in a
// cell's length run here in time linear in the document, and every cell is
// decided.
TEST(FindOptions, CatastrophicPatternsFinishWithNothingSkipped) {
  std::string csv;
  for (int r = 0; r < 100'000; ++r) csv += r % 1000 == 7 ? "aaaa,ok\n" : "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab,ok\n";
  csv += std::string(2000, 'x') + ",ok\n";
  auto doc = openText(csv);
  const auto t0 = std::chrono::steady_clock::now();
  const FindResult r = findCells(*doc, u"^(a+)+$", {.regex = true});
  const FindResult nested = findCells(*doc, u"(a*)*b|(x+x+)+y", {.regex = true});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.cells.size(), 2u * 100);
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_EQ(nested.cells.size(), 2u * 99'900);
  EXPECT_EQ(nested.skipped, 0u);
  EXPECT_LT(seconds, 20.0);
  CellList column;
  for (std::uint32_t row = 0; row <= 100'000; ++row) column.insert(column.end(), {row, 0});
  const ReplaceResult rep = replaceInCells(*doc, column, u"^(a+)+$", u"x", {.regex = true});
  EXPECT_EQ(rep.written, 100u);
  EXPECT_EQ(rep.skipped, 0u);
  EXPECT_EQ(doc->get(7, 0), u"x");
  EXPECT_EQ(doc->get(8, 0), u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Queries of characters without case are looked for in the cells' bytes
// first; these cases are where bytes and text part ways.
TEST(Find, QueriesWithoutCaseInTheCellsBytes) {
  struct Case {
    std::string csv;
    std::u16string query;
    CellList want;
    std::optional<std::string> label = std::nullopt;
  } cases[] = {
      // Shift_JIS: 纊 is ED 40 and also FA 5C; either form is the character
      {"\xFA\x5C,\xED\x40,x\r\n", u"纊", pairs({0, 0, 0, 1})},
      // ソ is 83 5C: its trail byte is the backslash, which a query of \ must not find
      {"\x83\x5C,\\\r\n", u"\\", pairs({0, 1})},
      // 東京 (93 8C 8B 9E) also hides 8C 8B, which is 結 only where it starts a character
      {"\x93\x8C\x8B\x9E,\x8C\x8B\r\n", u"結", pairs({0, 1})},
      // UTF-8: quoted cells with doubled quotes, an undecodable byte before a match, a cut one
      {"\"a\"\"\xE6\x9D\xB1\",\xFF\xE6\x9D\xB1,\xE6\x9D\n", u"東", pairs({0, 0, 0, 1}), "utf-8"},
      {"1-2,3\n", u"-", pairs({0, 0})},
  };
  for (const Case& k : cases) {
    auto doc = openText(k.csv, k.label);
    EXPECT_EQ(findCells(*doc, k.query), k.want) << k.csv;
  }
}

}  // namespace
}  // namespace qv
