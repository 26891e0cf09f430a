#include "document/tsv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "document/csv_document.h"
#include "document/structural.h"
#include "document_fixtures.h"

namespace qv {
namespace {

struct ParseCase {
  const char* name;
  std::u16string text;
  TsvRows rows;
};

TEST(Tsv, ParsesClipboardText) {
  const ParseCase cases[] = {
      {"two plain rows", u"a\tb\r\nc\td\r\n", {{u"a", u"b"}, {u"c", u"d"}}},
      {"no final line ending", u"a\tb", {{u"a", u"b"}}},
      {"LF and CR line endings", u"a\nb\rc\n", {{u"a"}, {u"b"}, {u"c"}}},
      {"only one line ending is dropped", u"a\r\n\r\n", {{u"a"}, {u""}}},
      {"empty text", u"", {{u""}}},
      {"a lone line ending", u"\r\n", {{u""}}},
      {"a lone trailing tab", u"a\t\r\n", {{u"a", u""}}},
      {"ragged rows", u"a\r\nb\tc\td\r\n", {{u"a"}, {u"b", u"c", u"d"}}},
      // As spreadsheet programs write a cell with a line break and one with quotes.
      {"quoted multi-line cell", u"\"x\r\ny\"\tz\r\n", {{u"x\r\ny", u"z"}}},
      {"doubled quotes", u"\"say \"\"hi\"\"\"\t\"\"\"\"\r\n", {{u"say \"hi\"", u"\""}}},
      {"quoted tab", u"\"a\tb\"\tc", {{u"a\tb", u"c"}}},
      {"quote in the middle is a character", u"ab\"c\td\"", {{u"ab\"c", u"d\""}}},
      {"text after the closing quote is kept", u"\"ab\"c\"d\te", {{u"abc\"d", u"e"}}},
      {"empty quoted field, then a quote", u"\"\"\"x", {{u"\"x"}}},
      {"unclosed quote takes the rest", u"a\t\"b\tc\r\nd\r\n", {{u"a", u"b\tc\r\nd"}}},
      {"commas and spaces are plain", u" a, b \t,\r\n", {{u" a, b ", u","}}},
      {"Japanese", u"東京\t大阪\r\n", {{u"東京", u"大阪"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTsv(c.text), c.rows) << c.name;
}

TEST(Tsv, WritesClipboardText) {
  EXPECT_EQ(toTsv({{u"a", u"b"}, {u"c", u"d"}}), u"a\tb\r\nc\td\r\n");
  EXPECT_EQ(toTsv({}), u"\r\n") << "no rows give one line ending";
  EXPECT_EQ(toTsv({{}}), u"\r\n");
  EXPECT_EQ(toTsv({{u"x\ny", u"t\tu", u"q\"q", u"r\rs", u" a,b ", u""}}),
            u"\"x\ny\"\t\"t\tu\"\t\"q\"\"q\"\t\"r\rs\"\t a,b \t\r\n");
  for (const char16_t* v : {u"\t", u"\r", u"\n", u"\""}) EXPECT_TRUE(needsTsvQuote(v));
  for (const char16_t* v : {u"", u" lead", u"a,b", u"東京", u"'"}) EXPECT_FALSE(needsTsvQuote(v));
}

TEST(Tsv, RandomBlocksSurviveTheRoundTrip) {
  const std::u16string pieces[] = {u"a", u"\t", u"\r", u"\n", u"\r\n", u"\"", u" ", u",", u"東", u"\U0001F600", u""};
  std::mt19937 rng(7);
  for (int run = 0; run < 2000; ++run) {
    TsvRows rows(1 + rng() % 4);
    const std::size_t width = 1 + rng() % 4;
    for (auto& row : rows) {
      row.resize(width);
      for (auto& value : row)
        for (std::size_t k = rng() % 5; k > 0; --k) value += pieces[rng() % std::size(pieces)];
    }
    // A single empty value is the one block that reads back as what it is
    // only by the rule that empty text is one empty value.
    ASSERT_EQ(parseTsv(toTsv(rows)), rows) << "run " << run;
  }
}

// A document's block copied and pasted elsewhere gives the same values, in
// the core and in the document's own bytes.
TEST(Tsv, CopiedBlockPastesTheSameValues) {
  std::mt19937 rng(11);
  const std::u16string texts[] = {u"", u"x", u"a\tb", u"l\r\nm", u"q\"q", u"\"", u" s,", u"東京", u"\n"};
  for (int run = 0; run < 200; ++run) {
    auto doc = openText(std::string(6, ',') + "\n" + std::string(6, ',') + "\n" + std::string(6, ',') + "\n" +
                        std::string(6, ',') + "\n" + std::string(6, ',') + "\n" + std::string(6, ',') + "\n");
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) doc->set(r, c, texts[rng() % std::size(texts)]);
    ASSERT_TRUE(doc->materialize());
    const std::uint32_t rows[] = {0, 3}, cols[] = {0, 3};
    const std::u16string text = copyTsv(*doc, rows, cols);
    const PasteOutcome out = pasteTsv(*doc, 3, 4, text);
    EXPECT_EQ(out.rows, 3u);
    EXPECT_EQ(out.width, 3u);
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(doc->get(r + 3, c + 4), doc->get(r, c)) << run;
  }
}

// Whole rows copied at once read exactly as their cells read one by one, in
// every encoding and delimiter, with undecodable bytes at a field's end,
// quotes, tabs, short rows, delimiters inside quoted fields, fields that
// begin with EF BB BF, and Shift_JIS characters whose second byte is a pipe or a caret.
TEST(Tsv, CopiedRowsReadAsTheirCells) {
  std::mt19937 rng(23);
  const char* pieces[] = {"a",          "12",         "",           "\x93\x8c\x8b\x9e", "\x81",  "\xe6\x9d",
                          "\xe6\x9d\xb1", "\xa4\xa2",     "\x8e",       "\"q,r\"",          "s\"t",  "\"u\"\"v\"",
                          "w\tx",       "\"y\nz\"",     "\xef\xbc\x8c", "\x82\xa0\x82",    "~\xfc", " ",
                          "k;l|m",      "\x83\x7c",   // ポ in Shift_JIS: its second byte is a pipe
                          "\x83\x5e",   // タ: a caret
                          "\x85\x7c",   // a pair without a character: the pipe is read again
                          "\xef\xbb\xbf"};  // a byte-order mark's bytes, which a field's own decode drops
  for (const char delim : {',', '\t', ';', '|', '^'})
  for (const char* label : {"utf-8", "shift-jis", "euc-jp"}) {
    for (int run = 0; run < 150; ++run) {
      const std::size_t cols = 1 + rng() % 5;
      std::string file;
      for (std::size_t r = 0, rows = 1 + rng() % 6; r < rows; ++r) {
        const std::size_t fields = rng() % 4 == 0 ? 1 + rng() % cols : cols;
        for (std::size_t c = 0; c < fields; ++c) {
          if (c > 0) file += delim;
          for (std::size_t k = rng() % 3; k > 0; --k) file += pieces[rng() % std::size(pieces)];
        }
        file += rng() % 2 ? "\r\n" : "\n";
      }
      auto doc = CsvDocument::open(bytesOf(file), "t.csv", label, nullptr, static_cast<std::uint8_t>(delim));
      std::u16string want;
      for (std::size_t r = 0; r < doc->rows(); ++r) {
        for (std::size_t c = 0; c < doc->cols(); ++c) {
          if (c > 0) want += u'\t';
          appendTsvValue(want, doc->get(r, c));
        }
        want += u"\r\n";
      }
      if (doc->rows() == 0) want = u"\r\n";
      const std::uint32_t rows[] = {0, std::uint32_t(doc->rows())}, all[] = {0, std::uint32_t(doc->cols())};
      ASSERT_EQ(copyTsv(*doc, rows, all), want) << label << " delimiter " << int(delim) << " run " << run << "\n" << file;
    }
  }
}

TEST(Tsv, CopyLeavesOutTheItemsNotInTheRuns) {
  auto doc = openText("a,b,c\nd,\"e\nf\",g\nh,i,j\n");
  const std::uint32_t rows[] = {0, 1, 2, 3}, cols[] = {1, 3};
  EXPECT_EQ(copyTsv(*doc, rows, cols), u"b\tc\r\ni\tj\r\n");
  const std::uint32_t middle[] = {1, 2}, all[] = {0, 3};
  EXPECT_EQ(copyTsv(*doc, middle, all), u"d\t\"e\nf\"\tg\r\n");
  EXPECT_EQ(copyTsv(*doc, {}, all), u"\r\n") << "every row hidden";
}

TEST(Tsv, PasteClipsWritesOnlyChangesAndIsOneStep) {
  const std::string file = "a,b,c\r\nd,e,f\r\ng,h,i\r\n";
  auto doc = openText(file);
  // Three rows from the last-but-one row: the third is dropped, as is the
  // value past the last column. b and e already hold their values.
  const PasteOutcome out = pasteTsv(*doc, 1, 1, u"e\tX\tdropped\r\nY\r\nZ\r\n");
  EXPECT_EQ(out.rows, 3u);
  EXPECT_EQ(out.width, 3u);
  EXPECT_EQ(out.changed, 2u);
  EXPECT_EQ(doc->get(1, 2), u"X");
  EXPECT_EQ(doc->get(2, 1), u"Y");
  EXPECT_EQ(doc->rows(), 3u) << "the document never grows for a paste";
  EXPECT_EQ(doc->editCount(), 2u);
  EXPECT_EQ(doc->undoStack.size(), 1u);

  EXPECT_EQ(pasteTsv(*doc, 0, 0, u"a").changed, 0u);
  EXPECT_EQ(doc->undoStack.size(), 1u) << "a paste that changes nothing leaves no step";

  EXPECT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), file);
  EXPECT_FALSE(doc->dirty());
}

// Undoing a pasted block after its texts were folded into the bytes puts
// every cell's own bytes back, in one step: odd quoting and Shift_JIS included.
TEST(Tsv, UndoOfAFoldedPasteGivesBackTheExactBytes) {
  const std::string file = "\"a\",b,\x82\xa0\r\n\"\"\"\",e,f\r\ng,h,i\r\n";
  auto doc = openText(file, "shift-jis");
  pasteTsv(*doc, 0, 0, u"1\t2\t東\r\n3\t4\t5\r\n");
  ASSERT_EQ(insertRows(*doc, 3, 1), Outcome::Changed);  // folds the pasted texts
  EXPECT_TRUE(doc->undo());
  EXPECT_TRUE(doc->undo());
  EXPECT_EQ(text(doc->u8), file);
  EXPECT_FALSE(doc->dirty());
  EXPECT_TRUE(doc->redo());
  EXPECT_EQ(doc->get(0, 2), u"東");
  EXPECT_EQ(doc->get(1, 2), u"5");
}

TEST(Tsv, ClearBlockAsOneStepOrCellByCell) {
  const std::string file = "a,b,c\nd,,f\n";
  for (const bool oneStep : {true, false}) {
    auto doc = openText(file);
    EXPECT_EQ(clearBlock(*doc, 0, 5, 1, 5, oneStep), 3u) << "the empty cell is not written";
    EXPECT_EQ(doc->get(0, 0), u"a");
    EXPECT_EQ(doc->get(1, 2), u"");
    EXPECT_EQ(doc->undoStack.size(), oneStep ? 1u : 3u);
    while (doc->undo()) {
    }
    EXPECT_EQ(text(doc->u8), file);
  }
}

// A view that hides rows and columns hands over only the shown ones: a paste
// lands on them in order and a clear empties only them; the cells between
// are never written.
TEST(Tsv, PasteAndClearTouchOnlyTheRunsCells) {
  const std::string file = "a,b,c,d\r\ne,f,g,h\r\ni,j,k,l\r\nm,n,o,p\r\n";
  const std::uint32_t rows[] = {0, 1, 2, 4};  // row 1 hidden
  const std::uint32_t cols[] = {0, 1, 2, 4};  // column 1 hidden
  {
    auto doc = openText(file);
    const PasteOutcome out = pasteTsvInto(*doc, rows, cols, u"1\t2\t3\t4\r\n5\t6\r\n7\r\n8\r\n");
    EXPECT_EQ(out.rows, 4u);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.changed, 6u) << "values past the runs are dropped";
    EXPECT_EQ(text(doc->spliceSave().out), "1,b,2,3\r\ne,f,g,h\r\n5,j,6,l\r\n7,n,o,p\r\n");
    EXPECT_EQ(doc->undoStack.size(), 1u);
  }
  for (const bool oneStep : {true, false}) {
    auto doc = openText(file);
    EXPECT_EQ(clearRuns(*doc, rows, cols, oneStep), 9u);
    EXPECT_EQ(text(doc->spliceSave().out), ",b,,\r\ne,f,g,h\r\n,j,,\r\n,n,,\r\n");
    EXPECT_EQ(doc->undoStack.size(), oneStep ? 1u : 9u);
    while (doc->undo()) {
    }
    EXPECT_EQ(text(doc->u8), file);
  }
}

}  // namespace
}  // namespace qv
