#include <gtest/gtest.h>

#include <random>
#include <string>

#include "csv/csv_index.h"

namespace qv {
namespace {

ByteView viewOf(const std::string& s) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// "start-end" per field, `"cStart-cEnd` added for a quoted one; fields are
// separated by blanks and rows by " / ".
std::string render(const PlainIndex& index) {
  std::string out;
  for (const auto& row : index.rows) {
    if (!out.empty()) out += " / ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      const CellSpan& s = row[i];
      if (i) out += ' ';
      out += std::to_string(s.start) + "-" + std::to_string(s.end);
      if (s.quoted) out += "\"" + std::to_string(s.cStart) + "-" + std::to_string(s.cEnd);
    }
  }
  return out;
}

// The scanners this machine can run, the portable one always among them.
std::vector<IndexScanner> scanners() {
  std::vector<IndexScanner> all{IndexScanner::Portable};
  for (IndexScanner s : {IndexScanner::Avx2, IndexScanner::Avx512, IndexScanner::Avx512Vbmi2,
                        IndexScanner::Simd128})
    if (scannerAvailable(s)) all.push_back(s);
  return all;
}

CsvIndex indexWith(IndexScanner scanner, const std::string& text) {
  std::optional<CsvIndex> index = tryIndexCsv(viewOf(text), ',', nullptr, scanner);
  EXPECT_TRUE(index.has_value());
  return std::move(*index);
}

struct SpanCase {
  const char* what;
  std::string text;
  const char* spans;
  Eol eol;
};

TEST(IndexCsv, SpansOfTheRules) {
  const SpanCase cases[] = {
      {"empty buffer", "", "", Eol::None},
      {"final LF makes no row", "a\nb\n", "0-1 / 2-3", Eol::Lf},
      {"no final LF", "a\nb", "0-1 / 2-3", Eol::Lf},
      {"one field", "a", "0-1", Eol::None},
      {"empty line is a row of one empty field", "a\n\n", "0-1 / 2-2", Eol::Lf},
      {"trailing comma at the end", "a,b,", "0-1 2-3 4-4", Eol::None},
      {"trailing comma then LF", "a,b,\n", "0-1 2-3 4-4", Eol::Lf},
      {"lone comma", ",", "0-0 1-1", Eol::None},
      {"lone LF", "\n", "0-0", Eol::Lf},
      {"lone CR", "\r", "0-0", Eol::Cr},
      {"lone CR LF", "\r\n", "0-0", Eol::Crlf},
      {"first break decides", "a\rb\nc\r\nd", "0-1 / 2-3 / 4-5 / 7-8", Eol::Cr},
      {"LF CR is two breaks", "a\n\rb", "0-1 / 2-2 / 3-4", Eol::Lf},
      {"bytes after the closing quote", "\"a,b\"c,d", "0-6\"1-4 7-8", Eol::None},
      {"escaped quote stays doubled", "\"a\"\"b\"", "0-6\"1-5", Eol::None},
      {"two quotes: empty content", "\"\"", "0-2\"1-1", Eol::None},
      {"unclosed quote swallows the rest", "\"abc\n,d", "0-7\"1-7", Eol::None},
      {"lone quote as last field", "a,\"", "0-1 2-3\"3-3", Eol::None},
      {"space before quote: not quoted", " \"a,b\"", "0-3 4-6", Eol::None},
      {"quote inside an unquoted field", "ab\"c", "0-4", Eol::None},
      {"quote inside an unquoted field, then more", "ab\"c,d\"e\nf", "0-4 5-8 / 9-10", Eol::Lf},
      {"closed at the last byte", "\"a\"", "0-3\"1-2", Eol::None},
      {"escaped quote before the close", "\"x\"\"\"", "0-5\"1-4", Eol::None},
      {"unclosed after an escaped quote", "\"a\"\"", "0-4\"1-4", Eol::None},
      {"quotes after the closing quote mean nothing", "\"a\"b\"c\",d", "0-7\"1-2 8-9", Eol::None},
      {"quoted then CR at the end", "\"a\"\r", "0-3\"1-2", Eol::Cr},
      {"line breaks inside quotes", "\"a\r\nb\",c\r\n", "0-6\"1-5 7-8", Eol::Crlf},
      {"empty fields around quotes", ",\"\",", "0-0 1-3\"2-2 4-4", Eol::None},
      {"short second row", "a,b,c\nd\n", "0-1 2-3 4-5 / 6-7", Eol::Lf},
  };
  for (const SpanCase& c : cases) {
    const PlainIndex plain = indexCsvPlain(viewOf(c.text));
    EXPECT_EQ(render(plain), c.spans) << c.what;
    EXPECT_EQ(plain.eol, c.eol) << c.what;
    for (IndexScanner s : scanners()) {
      const CsvIndex index = indexWith(s, c.text);
      EXPECT_EQ(expand(index), plain) << c.what << " scanner " << int(s);
    }
  }
}

TEST(IndexCsv, ColsRowStartAndMissingSpans) {
  const std::string text = "a,b,c\nd\n\"e\",f";
  const CsvIndex index = indexCsv(viewOf(text));
  EXPECT_EQ(index.rows(), 3u);
  EXPECT_EQ(index.cols(), 3u);
  EXPECT_EQ(index.rowStart(1), 6u);
  EXPECT_EQ(index.rowStart(2), 8u);
  EXPECT_EQ(index.rowStart(3), text.size()) << "past the last row: the body length";
  EXPECT_FALSE(index.span(1, 1)) << "past the end of a short row";
  EXPECT_FALSE(index.span(3, 0)) << "past the last row";
  EXPECT_EQ(indexCsv(viewOf("")).cols(), 0u);
  EXPECT_EQ(indexCsv(viewOf("")).rows(), 0u);
}

// Inputs chosen to put every kind of quote trouble on and across the 64-byte
// block boundaries of the fast scanners.
std::vector<std::string> nastyInputs() {
  const char* patterns[] = {
      "\r\n", "\r", "\n", ",", ",\n", "\"a\"", "\"a\"b", "\"a\"b\"c\"", "\"\"", "\"\"\"\"",
      "\"a\"\"", "a\"b", "\"unclosed,\n", "\"\r\n\"", "\",\"", "\"a\"\r\n\"b\"", "x\"\"y",
      "\"a\"\"\"b", "\"\"\",", ",\"", "\r\r\n\n", "\"a\nb\"c\nd",
  };
  std::vector<std::string> out;
  for (const char* pattern : patterns) {
    for (std::size_t pad = 0; pad < 140; ++pad) {
      std::string s(pad, 'x');
      for (std::size_t i = 7; i < pad; i += 9) s[i] = ',';
      s += pattern;
      out.push_back(s);
      out.push_back(s + "tail,\"q\",z");
      out.push_back("\"" + s);  // the same inside a quoted field
    }
  }
  return out;
}

std::vector<std::string> randomInputs() {
  std::vector<std::string> out;
  std::mt19937 rng(20240601);
  const char alphabet[] = {'a', 'b', ',', ',', '"', '"', '\r', '\n', ' ', '\xE3'};
  for (int i = 0; i < 4000; ++i) {
    std::string s(rng() % 300, ' ');
    for (char& ch : s) ch = alphabet[rng() % sizeof alphabet];
    out.push_back(std::move(s));
  }
  // Mostly well-formed data with a rare fault: long runs on the fast path.
  for (int i = 0; i < 200; ++i) {
    std::string s;
    while (s.size() < 2000) {
      switch (rng() % 6) {
        case 0: s += "\"q,\"\"x\"\"\""; break;
        case 1: s += "plain"; break;
        case 2: s += "\r\n"; break;
        case 3: s += "\n"; break;
        default: s += ","; break;
      }
      if (rng() % 97 == 0) s += "\"oops\"x";
      if (rng() % 89 == 0) s += "a\"b";
    }
    out.push_back(std::move(s));
  }
  return out;
}

TEST(IndexCsv, FastScannersAgreeWithTheReference) {
  std::vector<std::string> inputs = nastyInputs();
  for (std::string& s : randomInputs()) inputs.push_back(std::move(s));
  std::size_t disagreements = 0;
  for (const std::string& text : inputs) {
    const PlainIndex plain = indexCsvPlain(viewOf(text));
    const CsvIndex portable = indexWith(IndexScanner::Portable, text);
    for (IndexScanner s : scanners()) {
      const CsvIndex index = indexWith(s, text);
      if (expand(index) != plain || !(index == portable)) {
        if (++disagreements <= 5) ADD_FAILURE() << "scanner " << int(s) << " on: " << ::testing::PrintToString(text);
      }
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

// The faults as the plain spans show them: a quoted field whose content runs
// to the end of the data, or stops short of the byte before the field's end.
QuoteFaults faultsOfSpans(const PlainIndex& plain, std::size_t length) {
  QuoteFaults out;
  for (std::size_t r = 0; r < plain.rows.size(); ++r)
    for (std::size_t c = 0; c < plain.rows[r].size(); ++c) {
      const CellSpan& s = plain.rows[r][c];
      if (!s.quoted) continue;
      if (s.cEnd == s.end) {  // content and field end together: no closing quote
        EXPECT_EQ(s.end, length);
        out.unclosed = CellAt{r, c};
        continue;
      }
      if (s.cEnd + 1 != s.end) {
        if (!out.firstStray) out.firstStray = CellAt{r, c};
        ++out.strayCount;
      }
    }
  return out;
}

TEST(IndexCsv, QuoteFaultsAsTheSpansShowThem) {
  struct Case {
    std::string text;
    std::optional<CellAt> unclosed, firstStray;
    std::size_t strays;
  } cases[] = {
      {"a,\"b\"\n\"c\"\"\",d", std::nullopt, std::nullopt, 0},
      {"a,b\n\"x,\ny\nz", CellAt{1, 0}, std::nullopt, 0},
      {"a,\"", CellAt{0, 1}, std::nullopt, 0},
      {"a\n\"b\"c,\"d\"e\n\"f", CellAt{2, 0}, CellAt{1, 0}, 2},
      {"\"\"\"x", CellAt{0, 0}, std::nullopt, 0},
      {"\"a\"\"", CellAt{0, 0}, std::nullopt, 0},  // the last quote is doubled, so still open
      {"\"a\"b", std::nullopt, CellAt{0, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const QuoteFaults f = indexCsv(viewOf(c.text)).quoteFaults();
    EXPECT_EQ(f.unclosed, c.unclosed);
    EXPECT_EQ(f.firstStray, c.firstStray);
    EXPECT_EQ(f.strayCount, c.strays);
  }
  std::vector<std::string> inputs = nastyInputs();
  for (std::string& s : randomInputs()) inputs.push_back(std::move(s));
  std::size_t disagreements = 0;
  for (const std::string& text : inputs) {
    const QuoteFaults want = faultsOfSpans(indexCsvPlain(viewOf(text)), text.size());
    const QuoteFaults got = indexCsv(viewOf(text)).quoteFaults();
    if (got.unclosed != want.unclosed || got.firstStray != want.firstStray || got.strayCount != want.strayCount)
      if (++disagreements <= 5) ADD_FAILURE() << "on: " << ::testing::PrintToString(text);
  }
  EXPECT_EQ(disagreements, 0u);
}

TEST(IndexCsv, PiecesAndThreadsDoNotChangeTheIndex) {
  // The body scanned in small pieces, on one thread and on two: every joint
  // between pieces (a quote open across it, a CR on one side and its LF on
  // the other, trouble right before it) must give what one piece gives. Cut
  // in two, the second part is first read from a guess at the state where it
  // starts; the cut falls everywhere the padding of the inputs puts it.
  struct SplitCase {
    const char* what;
    IndexSplit split;
  };
  const SplitCase splits[] = {
      {"one thread, one block a piece", {SIZE_MAX, 64}},
      {"cut after one block, one block a piece", {0, 64, 64}},
      {"cut after two blocks, three blocks a piece", {0, 192, 128}},
      {"cut near the middle, one block a piece", {0, 64}},
      {"cut near the middle, three blocks a piece", {0, 192}},
      {"cut not on a block, pieces not a multiple of a block", {0, 1000, 100}},
      {"cut at the start: the second thread reads it all", {0, 64, 1}},
  };
  std::vector<std::string> inputs = nastyInputs();
  for (std::string& s : randomInputs()) inputs.push_back(std::move(s));
  std::string large;  // pieces long enough for the writer's unchecked path
  std::mt19937 rng(7);
  while (large.size() < 200000) large += rng() % 3 ? "ab,\"c\"\"d\",e\r\n" : rng() % 2 ? "x\"y,\"z\n\"w" : ",,,\n";
  inputs.push_back(large);
  for (IndexScanner s : scanners()) {
    for (const SplitCase& c : splits) {
      // Starting a thread per input is slow on a busy machine, so two
      // threads take every third input, plus the large one. The nasty inputs
      // come in threes (plain, with a tail, inside a quote) for each pattern
      // and padding; the one taken turns with the padding.
      const bool threads = c.split.twoThreadsFrom == 0;
      std::size_t disagreements = 0, i = 0;
      for (const std::string& text : inputs) {
        const std::size_t at = i++;
        if (threads && at % 3 != (at / 3) % 3 && &text != &inputs.back()) continue;
        const std::optional<CsvIndex> whole = tryIndexCsv(viewOf(text), ',', nullptr, s);
        const std::optional<CsvIndex> split = tryIndexCsv(viewOf(text), ',', nullptr, s, nullptr, c.split);
        ASSERT_TRUE(whole && split);
        if (!(*split == *whole) && ++disagreements <= 3)
          ADD_FAILURE() << c.what << ", scanner " << int(s) << " on: " << ::testing::PrintToString(text);
      }
      EXPECT_EQ(disagreements, 0u) << c.what << ", scanner " << int(s);
    }
  }
}

TEST(IndexCsv, CutInTwoWhereTheGuessIsWrong) {
  // The second part is read first as if it started outside quotes with a
  // field just begun. Each body here is cut where that guess does not hold,
  // or holds for the bit reading but not for the exceptions; the first thread
  // must then read on until both readings meet, or to the end when they never
  // do. The first part is long and the second short, so that the second
  // thread has mostly marked its part when the first one gets there.
  constexpr std::size_t kCut = std::size_t(512) << 10;
  const auto atCut = [&](const std::string& before, const std::string& after) {
    std::string s;
    while (s.size() + 8 + before.size() < kCut) s += "a,bc,d\n";
    s.append(kCut - s.size() - before.size(), 'p');
    return s + before + after;
  };
  std::string rows;  // many short rows: room to meet again
  for (int i = 0; i < 300; ++i) rows += i % 3 ? "a,\"b\",c\n" : "\"x\"\"y\",z\r\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"inside a quoted field that ends soon", atCut(",\"ab", "cd\",e\n" + rows)},
      {"inside a quoted field holding a line break", atCut(",\"a\n", "b\"\r\n" + rows)},
      {"inside a quoted field that runs for pieces", atCut("\"", std::string(700, 'q') + "\"\n" + rows)},
      {"inside a quoted field never closed", atCut(",\"", rows)},
      {"between CR and LF", atCut("a,b\r", "\nc,d\n" + rows)},
      {"right after a closing quote, bytes follow", atCut("a,\"b\"", "x,y\n" + rows)},
      {"right after a closing quote, an escaped quote follows", atCut("a,\"b\"", "\"c\",d\n" + rows)},
      {"inside an unquoted field, a quote follows", atCut("a,bc", "\"d,e\n" + rows)},
      {"a field starts at the cut and has bytes after its quote", atCut("a,", "\"b\"c,d\n" + rows)},
      {"exceptions on both sides", atCut("\"q\"r,", "s,\"t\"u\n" + rows + "\"v\"w")},
      {"an odd quote far behind the cut", atCut("a\"b,c\"d,\"", "e\n" + rows)},
  };
  for (IndexScanner s : scanners()) {
    for (std::size_t pieceBytes : {64, 192}) {
      for (const auto& c : cases) {
        const PlainIndex plain = indexCsvPlain(viewOf(c.text));
        const std::optional<CsvIndex> one = tryIndexCsv(viewOf(c.text), ',', nullptr, s, nullptr, {SIZE_MAX, pieceBytes});
        const std::optional<CsvIndex> cut =
            tryIndexCsv(viewOf(c.text), ',', nullptr, s, nullptr, {0, pieceBytes, kCut});
        ASSERT_TRUE(one && cut);
        EXPECT_EQ(expand(*cut), plain) << c.what << ", scanner " << int(s) << ", pieces of " << pieceBytes;
        EXPECT_TRUE(*cut == *one) << c.what << ", scanner " << int(s) << ", pieces of " << pieceBytes;
      }
    }
  }
}

TEST(IndexCsv, BuildsInTheMemoryOfAnEarlierIndex) {
  // One index's memory handed from input to input, growing and shrinking: a
  // large one (mapped memory, grown and trimmed in place), small ones after
  // it, inputs with and without exceptions in the side table, another
  // delimiter. Every result must equal a build in fresh memory.
  std::string large;
  for (int r = 0; r < 200000; ++r) large += r % 7 ? "a,bb,\"c,c\",d\r\n" : "\"q\"x,\"open\n";
  std::vector<std::pair<std::string, std::uint8_t>> inputs;
  for (const std::string& s : nastyInputs()) inputs.push_back({s, ','});
  inputs.push_back({large, ','});
  inputs.push_back({"a\tb\n\"c\"d\te", '\t'});
  inputs.push_back({large + large, ','});
  // Again into the memory the same body left: a large body in memory that
  // has the room is written by two threads.
  inputs.push_back({large + large, ','});
  inputs.push_back({large.substr(0, large.size() / 3), ';'});
  inputs.push_back({"", ','});
  inputs.push_back({large, ','});
  for (IndexScanner s : scanners()) {
    std::optional<CsvIndex> last;
    for (const auto& [text, delim] : inputs) {
      const std::optional<CsvIndex> fresh = tryIndexCsv(viewOf(text), delim, nullptr, s);
      std::optional<CsvIndex> reused = tryIndexCsv(viewOf(text), delim, nullptr, s, last ? &*last : nullptr);
      ASSERT_TRUE(fresh && reused);
      EXPECT_TRUE(*reused == *fresh) << "scanner " << int(s) << " on " << text.size() << " bytes";
      if (last) EXPECT_EQ(last->totalFields() + last->rows() + last->memoryBytes(), 0u);
      last = std::move(reused);
    }
  }
}

TEST(IndexCsv, RefusesWhatItCannotIndex) {
  IndexFailure why{};
  static const std::uint8_t byte = 'a';
  // Only the length is looked at before refusing, so the view need not be backed.
  const ByteView huge(&byte, static_cast<std::size_t>(kMaxBodyBytes) + 1);
  EXPECT_FALSE(tryIndexCsv(huge, ',', &why));
  EXPECT_EQ(why, IndexFailure::TooLarge);
  EXPECT_THROW(indexCsv(huge), std::length_error);

  for (std::uint8_t bad : {std::uint8_t('"'), std::uint8_t('\r'), std::uint8_t('\n')}) {
    EXPECT_FALSE(tryIndexCsv(viewOf("a"), bad, &why));
    EXPECT_EQ(why, IndexFailure::BadDelimiter);
  }
}

TEST(IndexCsv, OtherDelimiter) {
  const std::string text = "a\tb,c\n\"d\t\"\te";
  const CsvIndex index = indexCsv(viewOf(text), '\t');
  EXPECT_EQ(render(expand(index)), "0-1 2-5 / 6-10\"7-9 11-12");
  for (IndexScanner s : scanners())
    EXPECT_EQ(expand(*tryIndexCsv(viewOf(text), '\t', nullptr, s)), indexCsvPlain(viewOf(text), '\t'));
}

// Shift_JIS whose second bytes can be the delimiter's byte: ポ is 83 7C, タ
// 83 5E, ソ 83 5C, 表 95 5C. A delimiter byte right behind a lead byte
// belongs to its character when the two read as one (85 7C reads as none:
// the pipe is read again on its own); a lead right behind a lead is its
// second byte; half-width katakana (A1-DF) and 80 are no leads.
TEST(IndexCsv, ShiftJisSecondBytesEndNoField) {
  const struct {
    const char* what;
    std::string text;
    Dialect dialect;
    const char* spans;
  } cases[] = {
      {"ポ then a pipe", "\x83|" "|a", {'|', true}, "0-2 3-4"},
      {"タ then a caret", "\x83^^a", {'^', true}, "0-2 3-4"},
      {"ソ and 表 with a backslash as the delimiter", "\x83\\\\\x95\\", {'\\', true}, "0-2 3-5"},
      {"a pair without a character", "\x85|a", {'|', true}, "0-1 2-3"},
      {"two leads are one character (演)", "\x89\x89|b", {'|', true}, "0-2 3-4"},
      {"three leads, the third takes the pipe (演榎)", "\x89\x89\x89||b", {'|', true}, "0-4 5-6"},
      {"two leads without a character, the pipe after them splits", "\x88\x88|b", {'|', true}, "0-2 3-4"},
      {"a lead at a field's end before CR LF", "\x83\r\n|", {'|', true}, "0-1 / 3-3 4-4"},
      {"a lead before a quote, which is no second byte", "\x83\"|b", {'|', true}, "0-2 3-4"},
      {"half-width katakana and 80 are no leads", "\xB1|\x80|c", {'|', true}, "0-1 2-3 4-5"},
      {"inside quotes", "\"\x83|\"|\x83|", {'|', true}, "0-4\"1-3 5-7"},
      {"bytes after a closing quote", "\"a\"\x83||b", {'|', true}, "0-5\"1-2 6-7"},
      {"ポ at the end of the body", "a|\x83|", {'|', true}, "0-1 2-4"},
      {"a comma never pairs", "\x83|,\x83,", {',', true}, "0-2 3-4 5-5"},
      {"not Shift_JIS: every pipe splits", "\x83|a", {'|', false}, "0-1 2-3"},
  };
  for (const auto& c : cases) {
    const PlainIndex plain = indexCsvPlain(viewOf(c.text), c.dialect);
    EXPECT_EQ(render(plain), c.spans) << c.what;
    for (IndexScanner s : scanners()) {
      const std::optional<CsvIndex> index = tryIndexCsv(viewOf(c.text), c.dialect, nullptr, s);
      ASSERT_TRUE(index);
      EXPECT_EQ(expand(*index), plain) << c.what << ", scanner " << int(s);
    }
  }
}

// The same rule across the joints of pieces and of the two threads' parts:
// leads on the last byte of a block, runs of leads over a joint, and random
// Shift_JIS-like bodies, with every scanner, pieces of one or three blocks,
// and the body cut in two at each of its first blocks.
TEST(IndexCsv, ShiftJisPairsAcrossPiecesAndThreads) {
  std::vector<std::string> inputs;
  for (std::size_t pad = 0; pad < 130; ++pad) {
    std::string s(pad, 'x');
    for (int i = 0; i < 12; ++i) s += i % 3 ? "\x83||\x89\x89\x89|" : "\"\x83|\"|\x85|\r\n";
    inputs.push_back(s);
  }
  std::mt19937 rng(11);
  const char* alphabet[] = {"\x83", "|", "|", "^", "\x89", "\x89", "\x88", "\x85", "\xE0", "a", "\"", "\r", "\n", "\xB1", "\x95\\"};
  for (int i = 0; i < 300; ++i) {
    std::string s;
    for (std::size_t k = rng() % 400; k > 0; --k) s += alphabet[rng() % std::size(alphabet)];
    inputs.push_back(s);
  }
  for (const Dialect dialect : {Dialect('|', true), Dialect('^', true)}) {
    for (const std::string& text : inputs) {
      const PlainIndex plain = indexCsvPlain(viewOf(text), dialect);
      for (IndexScanner s : scanners()) {
        for (const IndexSplit split : {IndexSplit{SIZE_MAX, 64}, IndexSplit{SIZE_MAX, 192}}) {
          const std::optional<CsvIndex> index = tryIndexCsv(viewOf(text), dialect, nullptr, s, nullptr, split);
          ASSERT_TRUE(index);
          ASSERT_EQ(expand(*index), plain) << "scanner " << int(s) << " on " << ::testing::PrintToString(text);
        }
      }
    }
    // Two threads: the cut guesses no lead waiting, wrong where a block ends in one.
    for (std::size_t i = 0; i < 130; ++i) {
      const std::string& text = inputs[i];
      for (std::size_t cut : {64, 128}) {
        const std::optional<CsvIndex> index =
            tryIndexCsv(viewOf(text), dialect, nullptr, IndexScanner::Auto, nullptr, IndexSplit{0, 64, cut});
        ASSERT_TRUE(index);
        ASSERT_EQ(expand(*index), indexCsvPlain(viewOf(text), dialect)) << "cut at " << cut << ", pad " << i;
      }
    }
  }
}

TEST(IndexCsv, CompactStore) {
  // Ten fields a row, a fifth of them quoted, some with bytes after the quote.
  std::string text;
  std::mt19937 rng(5);
  for (int r = 0; r < 20000; ++r) {
    for (int c = 0; c < 10; ++c) {
      if (c) text += ',';
      text += rng() % 5 == 0 ? (rng() % 50 == 0 ? "\"q,q\"x" : "\"q,q\"") : "field";
    }
    text += "\r\n";
  }
  const CsvIndex index = indexCsv(viewOf(text));
  ASSERT_EQ(index.rows(), 20000u);
  ASSERT_EQ(index.totalFields(), 200000u);
  EXPECT_LE(index.memoryBytes(), 8 * index.totalFields() + 8 * index.rows());
  EXPECT_EQ(expand(index), indexCsvPlain(viewOf(text)));
}

// The room made for an index up front comes from a sample of the body: for
// a body alike throughout it covers the index with little to spare, whatever
// the line breaks and the length of the fields.
TEST(IndexCsv, RoomIsEstimatedFromASample) {
  const auto repeat = [](const std::string& row, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += row;
    return text;
  };
  const std::string oneField(3 << 20, 'x');
  const std::string commas(1 << 20, ',');
  for (const std::string& text : {repeat("1,2,3,4,5,6,7,8,9,0\n", 3 << 20), repeat("東京都,\"新宿区\",163-8001\r\n", 2 << 20),
                                  repeat("a;b\r", 1 << 20), repeat("0,1\n", 1000), oneField, commas}) {
    const std::optional<CsvIndex> index = tryIndexCsv(viewOf(text));
    ASSERT_TRUE(index.has_value());
    const IndexSize estimate = estimateIndexSize(viewOf(text));
    const std::size_t fields = index->totalFields(), rows = index->rows();
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_GE(estimate.fields, fields);
    EXPECT_LE(estimate.fields, fields + fields / 10 + 1100);
    EXPECT_GE(estimate.rows, rows);
    EXPECT_LE(estimate.rows, rows + rows / 10 + 1100);
    EXPECT_LE(estimate.fields, text.size() + 96);
  }
}

}  // namespace
}  // namespace qv
