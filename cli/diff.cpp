// qv diff: two files compared as tables, for people reading a review: the
// columns and rows inserted, deleted and moved, and the cells that differ in
// rows that pair. Also git's external diff driver: git runs it with seven
// words (path, old file, old hash, old mode, new file, new hash, new mode),
// nine for a rename (new path and a note follow) and one for an unmerged path.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "cell_ref.h"
#include "csv/delimiter.h"
#include "commands.h"
#include "failure.h"
#include "load.h"
#include "table_diff.h"
#include "text.h"

namespace qv::cli {

namespace {

// Reading and naming are kept apart because git passes files whose own paths would mean nothing to
// the reader.
struct Pair {
  std::string before, after;  // files to read
  std::string beforeName, afterName;  // names in the heading
};

// Picks by the number of words. Seven words "t.csv old h m new h m" read "old" and "new" but are
// headed a/t.csv and b/t.csv; with nine, the after name comes from the new path in w[7]. Other
// counts are a usage error.
Pair pairOf(const std::vector<std::string>& w) {
  switch (w.size()) {
    case 2: return {w[0], w[1], w[0], w[1]};
    case 7: return {w[1], w[4], "a/" + w[0], "b/" + w[0]};
    case 9: return {w[1], w[4], "a/" + w[0], "b/" + w[7]};
    default: throw UsageError("比べる 2 つのファイルを指定してください。");
  }
}

// The order is fixed: line() uses each value as an index into kColours.
enum class Tone { Plain, Added, Removed, Changed, Moved, Context };

// Writes the report as it goes: lines for people (coloured on a terminal),
// or one JSON object for programs. The heading goes first, once something is
// to be reported.
class Report {
 public:
  // Keeps a reference to the pair, which must outlive the report.
  Report(const Pair& pair, bool json, bool colour) : pair_(pair), json_(json), colour_(colour) {}
  // Closes the JSON object when the report goes out of scope. If no change was recorded the head
  // has not been printed yet, so it is printed here and programs still get a whole object with an
  // empty changes list.
  ~Report() {
    if (json_) std::printf("%s]}\n", headed_ ? "" : head().c_str());
  }

  // Callers send each finding to both line() and record(); the one that does not fit the output
  // mode drops it, so callers need not ask which mode is on.
  void line(const std::string& text, Tone tone = Tone::Plain) {
    if (json_) return;
    if (!headed_) {
      std::printf(colour_ ? "\x1b[1m--- %s\n+++ %s\x1b[0m\n" : "--- %s\n+++ %s\n", pair_.beforeName.c_str(),
                  pair_.afterName.c_str());
      headed_ = true;
    }
    // Indexed by Tone: Plain has no code, Added is green, Removed red, Changed yellow, Moved cyan
    // and Context dim.
    static constexpr const char* kColours[] = {"", "\x1b[32m", "\x1b[31m", "\x1b[33m", "\x1b[36m", "\x1b[2m"};
    const bool painted = colour_ && tone != Tone::Plain;
    if (painted) std::fputs(kColours[int(tone)], stdout);
    // Written by length because cell text may hold a NUL.
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (painted) std::fputs("\x1b[0m", stdout);
    std::fputc('\n', stdout);
  }
  // One change for programs: the members of its JSON object.
  void record(const std::string& members) {
    // Takes members already in JSON form; strings from the files must have gone through
    // jsonString.
    if (!json_) return;
    // The first record opens the object and its list, and later ones put a comma before
    // themselves.
    std::fputs(headed_ ? "," : head().c_str(), stdout);
    headed_ = true;
    std::printf("{%s}", members.c_str());
  }
  // Reports a property of the whole file, and nothing when both sides are equal. The key goes into
  // the JSON unescaped, so it must be a plain literal.
  void change(const char* what, const char* key, const std::string& before, const std::string& after) {
    if (before == after) return;
    line(std::string(what) + ": " + before + " → " + after);
    record("\"type\":\"" + std::string(key) + "\",\"before\":" + jsonString(before) + ",\"after\":" + jsonString(after));
  }
  // True once a heading or a first record is out, that is, once some difference has been reported.
  bool any() const { return headed_; }
  bool json() const { return json_; }

 private:
  std::string head() const {
    return "{\"before\":" + jsonString(pair_.beforeName) + ",\"after\":" + jsonString(pair_.afterName) + ",\"changes\":[";
  }
  const Pair& pair_;
  bool json_, colour_;
  bool headed_ = false;
};

// Goes by the row's own field count, so a short row lists just the fields it has and is not padded
// to the table's width.
std::string cellsOf(const CsvDocument& doc, std::size_t row, bool json) {
  std::string out;
  for (std::size_t c = 0; c < doc.idx.fieldCount(row); ++c) {
    if (c) out += json ? "," : ", ";
    const std::string text = toUtf8(doc.get(row, c));
    out += json ? jsonString(text) : quoted(text);
  }
  return json ? "[" + out + "]" : out;
}

std::string rowName(std::size_t row) { return std::to_string(row + 1) + "行目"; }
std::string number(std::size_t index) { return std::to_string(index + 1); }

// The key columns: names in the first file's header rows, or letters.
std::vector<std::size_t> keyColumns(const std::vector<std::string>& words, const CsvDocument& a,
                                    std::size_t headerRows) {
  // Names are taken from the first file only, and the resulting indexes are columns of that file.
  const auto names = columnNames(a, headerRows);
  std::vector<std::size_t> cols;
  for (const std::string& word : words) {
    std::size_t at = 0;
    while (at <= word.size()) {
      const std::size_t comma = std::min(word.find(',', at), word.size());
      const std::string name = word.substr(at, comma - at);
      at = comma + 1;
      // A header name wins over a column letter: if the first column is headed "B", the key "B"
      // means index 0, not 1. Among equal names the leftmost is taken. Without header rows, names
      // are not considered and the word must be a letter or number inside the table.
      const auto named = std::find(names.begin(), names.end(), fromUtf8(name));
      if (headerRows && named != names.end()) {
        cols.push_back(std::size_t(named - names.begin()));
      } else if (const auto col = parseColumn(name); col && *col < a.cols()) {
        cols.push_back(*col);
      } else {
        throw Refused("キーの列「" + name + "」が見つかりません。");
      }
    }
  }
  return cols;
}

// The words of every --key (it may be given more than once), taken out of
// the rest.
std::vector<std::string> takeKeys(Words& words) {
  std::vector<std::string> keys;
  Words rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // From "--" on, words are passed through untouched, the "--" included, so a later "--key" is
    // not taken as an option here.
    if (words[i] == "--") {
      rest.insert(rest.end(), words.begin() + std::ptrdiff_t(i), words.end());
      break;
    }
    if (words[i].starts_with("--key=")) {
      // 6 is the length of "--key=".
      keys.push_back(words[i].substr(6));
    } else if (words[i] == "--key") {
      if (i + 1 == words.size()) throw UsageError("--key の値がありません。");
      // The next word is the value whatever it looks like; the increment keeps it out of the rest.
      keys.push_back(words[++i]);
    } else {
      rest.push_back(words[i]);
    }
  }
  words = std::move(rest);
  return keys;
}

// Keeps "not given" apart from 0: for --header, a missing value leaves the choice open while 0
// says there are no header rows.
std::optional<std::size_t> countOption(const Args& args, const char* name) {
  const auto word = args.value(name);
  if (!word) return std::nullopt;
  const auto n = parseCount(*word);
  if (!n) throw UsageError(std::string(name) + " は 0 以上の整数で指定してください: " + *word);
  return n;
}

class RowsReport {
 public:
  // Bytes are compared only when the columns correspond one to one in place and both files use the
  // same decoder; otherwise rows of equal value may well differ in bytes. The arguments are held
  // by reference and must outlive this object.
  RowsReport(Report& report, const CsvDocument& a, const CsvDocument& b, const TableDiff& diff)
      : report_(report), a_(a), b_(b), diff_(diff), bytesToo_(diff.cols.identity && a.decoder == b.decoder) {}

  // Tells whether show() would have something to report for the step; rows inserted, deleted or
  // moved count without a look at their cells.
  bool changed(const RowStep& s) {
    if (s.kind != RowKind::Pair) return true;
    // Rows in a stretch of the same bytes, found a stretch at a time.
    if (bytesToo_) {
      // Answers from the last stretch found. If row 10 paired with row 12 starts 500 equal rows,
      // sameUntil_ is 510 and sameShift_ is 2, so pairs 11/13 to 509/511 return at once. Only the
      // end is kept, so pairs must be asked about in rising order. When b is less than a the
      // unsigned shift wraps, but it does so alike for the whole stretch and the comparison holds.
      if (s.a < sameUntil_ && s.b - s.a == sameShift_) return false;
      if (const std::size_t n = sameRowsFrom(a_, s.a, b_, s.b)) {
        sameUntil_ = s.a + n;
        sameShift_ = s.b - s.a;
        return false;
      }
    }
    // Values come first; the bytes are looked at only if no value differs. The null callback means
    // the cells are just counted.
    return changedCells(a_, s.a, b_, s.b, diff_.cols, nullptr) > 0 || (bytesToo_ && !sameRowBytes(a_, s.a, b_, s.b));
  }

  // Inserted and deleted rows have no partner and return after printing all their cells. Moved and
  // paired rows go on to the cell comparison, so a row both moved and edited gets its move first
  // and then each changed cell.
  void show(const RowStep& s) {
    switch (s.kind) {
      case RowKind::Inserted:
        report_.line("+" + rowName(s.b) + ": " + cellsOf(b_, s.b, false), Tone::Added);
        report_.record("\"type\":\"row-inserted\",\"newRow\":" + number(s.b) + ",\"cells\":" + cellsOf(b_, s.b, true));
        return;
      case RowKind::Deleted:
        report_.line("-" + rowName(s.a) + ": " + cellsOf(a_, s.a, false), Tone::Removed);
        report_.record("\"type\":\"row-deleted\",\"row\":" + number(s.a) + ",\"cells\":" + cellsOf(a_, s.a, true));
        return;
      case RowKind::Moved:
        report_.line("移動 " + rowName(s.a) + "→" + rowName(s.b) + ": " + cellsOf(b_, s.b, false), Tone::Moved);
        report_.record("\"type\":\"row-moved\",\"row\":" + number(s.a) + ",\"newRow\":" + number(s.b) +
                       ",\"cells\":" + cellsOf(b_, s.b, true));
        break;
      case RowKind::Pair:
        break;
    }
    // The lambda runs once per differing cell, with the column in each file and both texts; the
    // returned count decides whether the bytes case below applies.
    const std::size_t n = changedCells(
        a_, s.a, b_, s.b, diff_.cols,
        [&](std::size_t ca, std::size_t cb, const std::u16string& x, const std::u16string& y) {
          const std::string before = toUtf8(x), after = toUtf8(y);
          std::string name = cellName(s.a, ca);
          // The second name is added only if the cell's place differs: "B3" when it stayed,
          // "B3→B5" when its row is now the fifth.
          if (s.a != s.b || ca != cb) name += "→" + cellName(s.b, cb);
          report_.line(name + ": " + quoted(before) + " → " + quoted(after), Tone::Changed);
          report_.record("\"type\":\"cell\",\"row\":" + number(s.a) + ",\"col\":" + number(ca) + ",\"newRow\":" +
                         number(s.b) + ",\"newCol\":" + number(cb) + ",\"before\":" + jsonString(before) +
                         ",\"after\":" + jsonString(after));
        });
    // Repeats the byte test of changed(), so a pair that differs only in its bytes, such as in
    // quoting, still gets a line.
    if (n == 0 && s.kind == RowKind::Pair && bytesToo_ && !sameRowBytes(a_, s.a, b_, s.b)) {
      std::string name = rowName(s.a);
      if (s.a != s.b) name += "→" + rowName(s.b);
      report_.line(name + ": 値は同じでバイトが違います", Tone::Changed);
      report_.record("\"type\":\"bytes\",\"row\":" + number(s.a) + ",\"newRow\":" + number(s.b));
    }
  }

  // Shows the row as it stands in the second file, numbered by that file.
  void context(const RowStep& s) {
    report_.line(" " + rowName(s.b) + ": " + cellsOf(b_, s.b, false), Tone::Context);
  }

 private:
  Report& report_;
  const CsvDocument &a_, &b_;
  const TableDiff& diff_;
  bool bytesToo_;
  // Zero means no stretch is known yet, since no row index is below it.
  std::size_t sameUntil_ = 0, sameShift_ = 0;
};

void reportColumns(Report& report, const CsvDocument& a, const CsvDocument& b, const TableDiff& diff) {
  // Without header rows there are no names to report columns by.
  if (!diff.headerRows) return;
  const auto namesA = columnNames(a, diff.headerRows), namesB = columnNames(b, diff.headerRows);
  auto label = [](std::size_t c) { return columnLabel(c) + "列"; };
  // Deleted columns are found from the first file's side and come first; the second loop walks the
  // other file for inserted and moved ones. A column that kept its place gives no output.
  for (std::size_t c = 0; c < diff.cols.aToB.size(); ++c) {
    if (diff.cols.aToB[c] != kNone) continue;
    const std::string name = toUtf8(namesA[c]);
    report.line("-" + label(c) + ": " + quoted(name), Tone::Removed);
    report.record("\"type\":\"column-deleted\",\"col\":" + number(c) + ",\"name\":" + jsonString(name));
  }
  for (std::size_t c = 0; c < diff.cols.bToA.size(); ++c) {
    const std::string name = toUtf8(namesB[c]);
    if (diff.cols.bToA[c] == kNone) {
      report.line("+" + label(c) + ": " + quoted(name), Tone::Added);
      report.record("\"type\":\"column-inserted\",\"newCol\":" + number(c) + ",\"name\":" + jsonString(name));
    } else if (diff.cols.movedB[c]) {
      const std::size_t from = diff.cols.bToA[c];
      report.line("移動 " + label(from) + "→" + label(c) + ": " + quoted(name), Tone::Moved);
      report.record("\"type\":\"column-moved\",\"col\":" + number(from) + ",\"newCol\":" + number(c) +
                    ",\"name\":" + jsonString(name));
    }
  }
}

}  // namespace

void runDiff(const Words& given) {
  // Copied because takeKeys removes the keys from the list it is given.
  Words words = given;
  const std::vector<std::string> keys = takeKeys(words);
  // The range only bounds the count; pairOf refuses the numbers in between that have no meaning.
  const Args args = parseArgs(words, {{"--encoding", "--header", "--context"}, {"--json"}, 1, 9});
  if (args.positional.size() == 1) {
    std::printf("* %s: マージされていません\n", args.positional[0].c_str());
    return;
  }
  const Pair pair = pairOf(args.positional);
  const auto encoding = args.value("--encoding");
  const std::size_t contextRows = countOption(args, "--context").value_or(0);
  TableOptions options;
  options.headerRows = countOption(args, "--header");
  const auto a = load(pair.before, encoding, nullptr, args.value(kDelimiterOption));
  const auto b = load(pair.after, encoding, nullptr, args.value(kDelimiterOption));
  if (!keys.empty()) {
    // The header count is settled before the keys are looked up, because their names are read from
    // those rows. Storing it in the options makes diffTables work with the same count.
    options.headerRows = options.headerRows.value_or(defaultHeaderRows(*a, *b));
    options.keyCols = keyColumns(keys, *a, *options.headerRows);
  }
  const TableDiff diff = diffTables(*a, *b, options);

  const bool json = args.has("--json");
  const char* noColour = std::getenv("NO_COLOR");
  // Colour needs a terminal, no --json, and NO_COLOR unset or empty.
  Report report(pair, json, !json && ::isatty(STDOUT_FILENO) && !(noColour && *noColour));
  report.change("エンコーディング", "encoding", a->enc.label, b->enc.label);
  report.change("BOM", "bom", a->enc.bom ? "あり" : "なし", b->enc.bom ? "あり" : "なし");
  report.change("区切り", "delimiter", delimiterLabel(a->delimiter()), delimiterLabel(b->delimiter()));
  // A table without rows has no line ending to compare.
  if (a->rows() && b->rows()) report.change("改行", "eol", eolLabel(a->idx.eol()), eolLabel(b->idx.eol()));
  reportColumns(report, *a, *b, diff);

  RowsReport rows(report, *a, *b, diff);
  const std::vector<RowStep>& steps = diff.steps;
  std::size_t shownUpTo = 0;  // steps before this one are shown or passed over
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Passes over unchanged steps, which can only be pairs; the context loop below therefore needs
    // no check of the kind.
    if (!rows.changed(steps[i])) continue;
    if (!json && contextRows) {
      // With a context of 2 and a change at step 10, this shows 8 and 9. shownUpTo keeps rows
      // already printed after the previous change from appearing twice, and the test on i keeps
      // the unsigned subtraction from wrapping near the start.
      for (std::size_t k = std::max(shownUpTo, i >= contextRows ? i - contextRows : 0); k < i; ++k)
        rows.context(steps[k]);
      // The rows after it, up to the next change or the context's end.
      rows.show(steps[i]);
      // After step 10 with a context of 2, k runs over 11 and 12. If 12 is itself a change the
      // loop stops there, and the outer loop shows it next with its own context.
      std::size_t k = i + 1;
      for (; k < steps.size() && k <= i + contextRows; ++k) {
        if (rows.changed(steps[k])) break;
        if (steps[k].kind == RowKind::Pair) rows.context(steps[k]);
      }
      shownUpTo = k;
      // The loop's own increment then lands on k, the first step not yet handled.
      i = k - 1;
      continue;
    }
    rows.show(steps[i]);
  }

  const ByteView x = a->u8->view(), y = b->u8->view();
  // Last resort for files that differ in ways none of the checks above report, so that differing
  // contents do not end in an empty report.
  const bool sameFile = x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
  if (!report.any() && !sameFile) {
    report.line("セルの値は同じで、改行などのバイトが違います");
    report.record("\"type\":\"bytes\"");
  }
}

}  // namespace qv::cli
