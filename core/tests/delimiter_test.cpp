/*
 * Runs small tables, held as raw bytes, through the delimiter detection and checks which byte it
 * settles on and how it says it got there. A table is a literal or comes out of an encoder, is
 * wrapped as a view and goes in with a file name and, where it matters, a Shift_JIS flag or a
 * delimiter to expect. The result carries two flags beside the byte, one for a guess and one for a
 * deliberate choice. The last test leaves detection aside and covers turning typed names and bytes
 * into delimiters and back into labels.
 */
#include <gtest/gtest.h>

#include <string>

#include "csv/delimiter.h"
#include "document_fixtures.h"
#include "encoding/encoder.h"

namespace qv {
namespace {

// The text is written as UTF-16 and encoded here, so the detector meets the bytes a file in that
// encoding would hold, including second bytes that look like a delimiter.
std::string encoded(const char* label, const std::u16string& text) {
  const Bytes b = buildEncoder(label)->encode(text);
  return std::string(b.begin(), b.end());
}

// Lengthens a sample until one pattern dominates: 25 times a two-row text gives 50 rows, in the
// key and value case with three semicolons and one comma in each, against a header that has just
// the comma.
std::string repeated(const std::string& row, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += row;
  return out;
}

// The view borrows the string's memory, so the string must outlive it. A temporary will do when
// the view is used up within the same full expression.
ByteView viewOf(const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

struct DelimiterCase {
  const char* what;
  std::string bytes;
  const char* fileName;
  std::uint8_t expected;
  // In the cases below this is true where the result departs from what the file name suggests, a
  // tab for .tsv and a comma otherwise. The sep line is the exception: the file itself states its
  // semicolon, so nothing was guessed.
  bool guessed;
  // Needed where a character's second byte equals a delimiter. ポテト|120 holds two 7C bytes, one
  // inside ポ (83 7C), yet has one real pipe like its header.
  bool shiftJis = false;
};

// Files as real exports write them: spreadsheets in other locales, database
// dumps, hand-made tables.
TEST(DetectDelimiter, RealFiles) {
  // Some literals are split after \x9F because a hex escape takes in all hex digits that follow,
  // and the e of the next word is one. In the decimal comma case the semicolon appears once in all
  // four lines, the comma in just the three below the header.
  const DelimiterCase cases[] = {
      {"semicolons with decimal commas",
       "Artikel;Preis;Menge;Datum\r\n\xC3\x84pfel;1,49;3;01.02.2024\r\nBirnen;2,99;10;02.02.2024\r\n"
       "K\xC3\xA4se, alt;12,50;1;03.02.2024\r\nBrot;3,20;2;03.02.2024\r\n",
       "export.csv", ';', true},
      {"semicolons, every row with the same number of decimal commas",
       "a;b\n1,5;2\n2,5;3\n3,5;4\n", "x.csv", ';', true},
      {"tabs whose texts hold commas",
       "name\tcity\tnote\nSmith, John\tParis, France\tfirst, second\nDoe, Jane\tBerlin\tnone\n"
       "Roe, Richard\tRome, Italy\ta, b, c\n",
       "people.txt", '\t', true},
      {"tab file named .tsv", "id\tvalue\n1\t2.5\n2\t3.5\n", "data.tsv", '\t', false},
      {"comma file named .tsv", "id,value\n1,2.5\n2,3.5\n", "data.tsv", ',', true},
      {"pipe dump",
       "id|name|amount|created\n1|alice|10.50|2024-01-01 10:00:00\n2|bob|3.00|2024-01-02 11:30:00\n"
       "3|carol||2024-01-03 09:15:00\n",
       "dump.txt", '|', true},
      {"padded pipe table", " id | name  \n  1 | alice \n  2 | bob   \n  3 | carol \n", "t.txt", '|', true},
      {"quoted fields holding semicolons and pipes in a comma file",
       "\"a;b\",\"c|d\",e\n\"f;g\",\"h|i\",j\n\"k;l\",\"m|n\",o\n", "q.csv", ',', false},
      {"quoted fields holding commas in a semicolon file",
       "\"M\xC3\xBCller, Hans\";\"Stra\xC3\x9F""e 1, 2. OG\";42\n\"Schmidt, Eva\";\"Weg 3\";7\n"
       "\"Doe, J\";\"x, y\";1\n",
       "q.csv", ';', true},
      {"ragged comma rows", "a,b,c\n1,2\n3,4,5,6\n7,8,9\n10\n", "r.csv", ',', false},
      {"comma file with a semicolon-heavy column",
       "id,tags,title\n1,red;green;blue,Shirt\n2,red;blue;black,Hat\n3,green;white;grey,Sock\n"
       "4,a;b;c,Scarf\n",
       "tags.csv", ',', false},
      {"key and a list of semicolon-separated values",
       "key,value\n" + repeated("k1,a;b;c;d\nk2,e;f;g;h\n", 25), "kv.csv", ',', false},
      {"a spreadsheet's tab export with empty cells",
       "Name\tAge\tCity\tComment\r\nP1\t21\t\t\r\nP2\t22\tParis, FR\tok, fine\r\nP3\t23\tParis, FR\t\r\n"
       "P4\t24\t\tok, fine\r\n",
       "sheet.txt", '\t', true},
      {"semicolons without a number", "name;age;city\nanna;30;berlin\nbob;25;paris\ncarl;41;rome\n", "p.csv", ';',
       true},
      {"every field quoted, holding other delimiters", "\"a\",\"b\",\"c\"\n\"1\",\"x;y\",\"z|w\"\n\"2\",\"p;q\",\"r|s\"\n",
       "q.csv", ',', false},
      {"semicolons ending every row but the header's",
       "Name;Menge;Preis\r\n" + repeated("Brot;2;3,20;\r\nMilch;1;0,99;\r\n", 10), "b.csv", ';', true},
      {"a comment line before a comma table", "# exported 2024\na,b,c\n1,2,3\n4,5,6\n", "h.csv", ',', false},
      {"comma file with semicolons in free text",
       "id,comment\n1,fine; thanks\n2,ok\n3,no; not at all; never\n4,yes\n", "c.csv", ',', false},
      {"one column", "name\nalice\nbob\ncarol\n", "n.csv", ',', false},
      {"one column of names with spaces", "John Smith\nJane Doe\nMax Mustermann\nErika Musterfrau\n", "n.csv",
       ',', false},
      {"one column of times", "12:30:00\n13:45:10\n14:00:00\n15:15:59\n", "t.csv", ',', false},
      {"one line with semicolons", "a;b;c\n", "one.csv", ',', false},
      {"one line with tabs, named .tsv", "a\tb\tc", "one.tsv", '\t', false},
      {"header only", "Name;Vorname;Stra\xC3\x9F""e\r\n", "h.csv", ',', false},
      {"empty", "", "e.csv", ',', false},
      {"CR line ends, tabs", "a\tb\tc\r1\t2\t3\r4\t5\t6\r", "mac.txt", '\t', true},
      {"CRLF line ends, commas", "a,b,c\r\n1,2,3\r\n4,5,6\r\n", "win.csv", ',', false},
      {"a preamble line before the table",
       "Kontoauszug 2024\r\n\r\nDatum;Buchungstext;Betrag\r\n01.01.2024;Miete, Januar;-850,00\r\n"
       "02.01.2024;Gehalt;2.400,00\r\n05.01.2024;Strom;-60,15\r\n",
       "konto.csv", ';', true},
      {"a spreadsheet's sep line", "sep=;\r\na;b\r\n1;2\r\n", "s.csv", ';', false},
      {"space-separated numbers", "1 2 3\n4 5 6\n7 8 9\n10 11 12\n", "m.txt", ' ', true},
      {"sentences are not space-separated",
       "The quick brown fox\njumps over the lazy dog\nand runs away\n", "s.txt", ',', false},
      {"colon-separated accounts", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/bin/sh\n"
       "bin:x:2:2:bin:/bin:/usr/sbin/nologin\n", "passwd", ':', true},
      {"Shift_JIS comma file",
       encoded("shift-jis", u"商品名,価格,在庫\r\nりんご,120,30\r\nみかん,80,100\r\nポテト,150,5\r\n"), "s.csv", ',',
       false, true},
      {"Shift_JIS pipe file whose characters hold the pipe's byte",
       encoded("shift-jis", u"商品|価格\r\nポテト|120\r\nポンチ|80\r\nポスト|55\r\n"), "s.txt", '|', true, true},
      {"EUC-JP semicolon file",
       encoded("euc-jp", u"商品名;価格;備考\n東京;1,20;新品, 未使用\n大阪;0,80;中古\n名古屋;2,00;なし\n"), "e.csv",
       ';', true},
  };
  for (const DelimiterCase& c : cases) {
    const DelimiterInfo got = detectDelimiter(viewOf(c.bytes), c.fileName, c.shiftJis);
    EXPECT_EQ(delimiterName(got.byte), delimiterName(c.expected)) << c.what;
    EXPECT_EQ(got.guessed, c.guessed) << c.what;
    // Detection never reports a choice; that flag belongs to chosenDelimiter, tested at the end.
    EXPECT_FALSE(got.chosen) << c.what;
  }
}

// Only a sample is read: a table that changes its delimiter past it keeps
// the one of its start, and a row cut by the sample does not count.
TEST(DetectDelimiter, ReadsOnlyTheStart) {
  std::string body = "a;b;c\n";
  while (body.size() < kDelimiterSampleBytes - 3) body += "1;2;3\n";
  body += "4;5;6,7,8,9,10\n";  // crosses the sample's end
  std::string tail;
  // These 20,000 rows of 8 bytes hold commas and no semicolon, so reading on into them would pull
  // the answer away from the semicolon.
  for (int i = 0; i < 20000; ++i) tail += "x,y,z,w\n";
  EXPECT_EQ(detectDelimiter(viewOf(body + tail), "big.csv").byte, ';');
}

// The rows a merge appends are read with the document's delimiter as the
// prior: one line keeps it, a file that clearly has another does not.
TEST(DetectDelimiter, TheExpectedDelimiterIsThePrior) {
  const struct {
    const char* what;
    std::string bytes;
    // Here expected is an input, the prior handed to the detector, and detected is the result to
    // check; in DelimiterCase, expected is the result.
    std::uint8_t expected, detected;
  } cases[] = {
      {"one line", "7;8,5\n", ';', ';'},
      {"one line, a character of the user's", "7~8\n", '~', '~'},
      {"a pipe in no line", "a;b\n1;2\n", '|', ';'},
      {"clearly commas", "a,b,c\n1,2,3\n4,5,6\n", ';', ','},
      {"clearly tabs", "a\tb\n1\t2\n3\t4\n", ',', '\t'},
  };
  // The name ends in .csv throughout, so the one-line cases also show the prior outranking the
  // name: without a prior, a single line with semicolons in a .csv file gives a comma.
  for (const auto& c : cases)
    EXPECT_EQ(delimiterName(detectDelimiter(viewOf(c.bytes), "more.csv", false, c.expected).byte),
              delimiterName(c.detected))
        << c.what;
}

TEST(DetectDelimiter, NamesAndChoices) {
  // The int beside each name is the byte it must parse to, with -1, which no byte can equal, for a
  // refusal. "\\t" is a backslash and a t, two characters read as a tab, while "ab" is refused for
  // its length. The quote is refused because it already has a meaning in the format.
  const std::pair<const char*, int> parsed[] = {{"tab", '\t'}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'},
                                                {"\\t", '\t'}, {"~", '~'},      {"\"", -1},        {"ab", -1},
                                                {"", -1}};
  for (const auto& [text, byte] : parsed) {
    const std::optional<std::uint8_t> got = parseDelimiter(text);
    EXPECT_EQ(got ? int(*got) : -1, byte) << text;
  }
  // A line break ends rows, so it cannot separate fields as well.
  EXPECT_FALSE(chosenDelimiter('\n'));
  // A byte above 7F can be part of a longer character; E3, for one, starts many Japanese
  // characters in UTF-8.
  EXPECT_FALSE(chosenDelimiter(0xE3));
  EXPECT_TRUE(chosenDelimiter('~')->chosen);
  // A tab would be invisible between brackets, so it gets a word, while a printable character is
  // shown as itself.
  EXPECT_EQ(delimiterLabel('\t'), "タブ");
  EXPECT_EQ(delimiterLabel('~'), "「~」");
}

}  // namespace
}  // namespace qv
