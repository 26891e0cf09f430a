// qv diff: the cells that differ between two files, for people reading a
// review. Also git's external diff driver: git runs it with seven words
// (path, old file, old hash, old mode, new file, new hash, new mode), nine
// for a rename (new path and a note follow) and one for an unmerged path.
#include <algorithm>
#include <cstdio>

#include "args.h"
#include "cell_diff.h"
#include "cell_ref.h"
#include "commands.h"
#include "failure.h"
#include "load.h"
#include "text.h"

namespace qv::cli {

namespace {

struct Pair {
  std::string before, after;  // files to read
  std::string beforeName, afterName;  // names in the heading
};

Pair pairOf(const std::vector<std::string>& w) {
  switch (w.size()) {
    case 2: return {w[0], w[1], w[0], w[1]};
    case 7: return {w[1], w[4], "a/" + w[0], "b/" + w[0]};
    case 9: return {w[1], w[4], "a/" + w[0], "b/" + w[7]};
    default: throw UsageError("比べる 2 つのファイルを指定してください。");
  }
}

// Writes the report line by line; the heading goes first, once something is
// to be reported.
class Report {
 public:
  explicit Report(const Pair& pair) : pair_(pair) {}

  void line(const std::string& text) {
    if (!headed_) {
      std::printf("--- %s\n+++ %s\n", pair_.beforeName.c_str(), pair_.afterName.c_str());
      headed_ = true;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  void change(const char* what, const std::string& before, const std::string& after) {
    if (before != after) line(std::string(what) + ": " + before + " → " + after);
  }
  bool any() const { return headed_; }

 private:
  const Pair& pair_;
  bool headed_ = false;
};

// "+12行目: "a", "b"": a row that only one of the files has.
std::string rowLine(char sign, const CsvDocument& doc, std::size_t row) {
  std::string out(1, sign);
  out += std::to_string(row + 1);
  out += "行目: ";
  for (std::size_t c = 0; c < doc.idx.fieldCount(row); ++c) {
    if (c) out += ", ";
    out += quoted(toUtf8(doc.get(row, c)));
  }
  return out;
}

}  // namespace

void runDiff(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding"}, {}, 1, 9});
  if (args.positional.size() == 1) {
    std::printf("* %s: マージされていません\n", args.positional[0].c_str());
    return;
  }
  const Pair pair = pairOf(args.positional);
  const auto encoding = args.value("--encoding");
  const auto a = load(pair.before, encoding, nullptr, args.value(kDelimiterOption));
  const auto b = load(pair.after, encoding, nullptr, args.value(kDelimiterOption));

  Report report(pair);
  report.change("エンコーディング", a->enc.label, b->enc.label);
  report.change("BOM", a->enc.bom ? "あり" : "なし", b->enc.bom ? "あり" : "なし");
  if (a->rows() && b->rows()) report.change("改行", eolLabel(a->idx.eol()), eolLabel(b->idx.eol()));

  diffCells(*a, *b,
            {[&](std::size_t r, std::size_t c, const std::u16string& before, const std::u16string& after) {
               report.line(cellName(r, c) + ": " + quoted(toUtf8(before)) + " → " + quoted(toUtf8(after)));
             },
             [&](std::size_t r) { report.line(std::to_string(r + 1) + "行目: 値は同じでバイトが違います"); }});
  for (std::size_t r = b->rows(); r < a->rows(); ++r)
    report.line(rowLine('-', *a, r));
  for (std::size_t r = a->rows(); r < b->rows(); ++r)
    report.line(rowLine('+', *b, r));

  const ByteView x = a->u8->view(), y = b->u8->view();
  const bool sameFile = x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
  if (!report.any() && !sameFile) report.line("セルの値は同じで、改行などのバイトが違います");
}

}  // namespace qv::cli
