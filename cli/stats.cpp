// qv stats: the figures of the column statistics panel for columns of a file.
#include <cstdio>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "document/column_stats.h"
#include "failure.h"
#include "load.h"
#include "text.h"

namespace qv::cli {

namespace {

// Works out the figures of each column named on the command line and prints them as tab-separated
// text or as one JSON array. Every column gets its own ColumnStats, fed with the rows after the
// skipped ones and then summarised. The output is gathered in one string and written after the
// last column, so a bad column word anywhere leaves standard output empty. Numbers are cut to 15
// significant digits, which hides binary rounding: 0.1 + 0.2 prints as 0.3.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

void runStats(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding", "--skip", "--top"}, {"--json"}, 2, SIZE_MAX});
  const auto doc = load(args.positional[0], args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  const auto skip = parseCount(args.value("--skip").value_or("0"));
  if (!skip) throw UsageError("--skip は 0 以上の整数で指定してください");
  const auto top = parseCount(args.value("--top").value_or("10"));
  if (!top) throw UsageError("--top は 0 以上の整数で指定してください");
  const bool json = args.has("--json");
  std::string out = json ? "[" : "";
  // Position 0 is the file, so columns start at 1. A column named twice is computed and listed
  // twice.
  for (std::size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& word = args.positional[i];
    const auto col = parseColumn(word);
    if (!col) throw UsageError("列の指定が読めません: " + word);
    if (*col >= doc->cols()) throw Refused("列 " + word + " は範囲外です（" + std::to_string(doc->cols()) + " 列）。");
    ColumnStats stats(*doc, *col);
    stats.add(*skip, doc->rows());
    const ColumnSummary s = stats.summary(*top, 20);
    if (json) {
      // The first column has i == 1, so a comma goes before every object but that one.
      if (i > 1) out += ',';
      out += "{\"column\":" + jsonString(columnLabel(*col)) + ",\"rows\":" + std::to_string(s.rows) +
             ",\"empty\":" + std::to_string(s.empty) + ",\"distinct\":" + std::to_string(s.distinct) + ",\"top\":[";
      for (std::size_t k = 0; k < s.top.size(); ++k)
        out += std::string(k ? "," : "") + "{\"text\":" + jsonString(toUtf8(s.top[k].text)) +
               ",\"count\":" + std::to_string(s.top[k].count) + "}";
      out += "],\"numbers\":" + std::to_string(s.numbers);
      // Without a number in the column these four keys are left out, so a reader of the JSON must
      // look at "numbers" first.
      if (s.numbers > 0)
        out += ",\"min\":" + num(s.min) + ",\"max\":" + num(s.max) + ",\"sum\":" + num(s.sum) +
               ",\"mean\":" + num(s.mean);
      out += "}";
      continue;
    }
    out += "列 " + columnLabel(*col) + "\n";
    out += "  行数\t" + std::to_string(s.rows) + "\n  空のセル\t" + std::to_string(s.empty) + "\n  異なる値\t" +
           std::to_string(s.distinct) + "\n";
    if (s.numbers > 0)
      out += "  数値\t" + std::to_string(s.numbers) + "\n  最小\t" + num(s.min) + "\n  最大\t" + num(s.max) +
             "\n  合計\t" + num(s.sum) + "\n  平均\t" + num(s.mean) + "\n";
    out += "  多い値\n";
    for (const ValueCount& v : s.top) out += "    " + std::to_string(v.count) + "\t" + quoted(toUtf8(v.text)) + "\n";
  }
  if (json) out += "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace qv::cli
