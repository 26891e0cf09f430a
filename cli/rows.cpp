// qv sort, insert-rows, delete-rows and merge: the core's structural edits,
// each saved the way the window saves.
#include <cstdio>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "document/merge.h"
#include "document/structural.h"
#include "failure.h"
#include "load.h"
#include "save.h"

namespace qv::cli {

namespace {

// Each command takes the same path: its words are parsed, the document is loaded for writing, the
// arguments are held against its size, the edit is made in memory, and saveDocument gets the
// result. Whatever is wrong is thrown as UsageError or Refused before the save, so a refused edit
// never reaches the target file. Row numbers count from 1 on the command line and from 0 once
// rowArg has read them.
const std::string kOutOfMemory = "メモリが足りないため処理できません。";

std::size_t countArg(const std::string& word, const char* what) {
  const auto n = parseCount(word);
  if (!n) throw UsageError(std::string(what) + "は 0 以上の整数で指定してください: " + word);
  return *n;
}

// A row number from 1 up to `last`, as zero-based.
std::size_t rowArg(const std::string& word, std::size_t last, std::size_t rows) {
  const std::size_t n = countArg(word, "行");
  // Zero has to be refused here, since n - 1 would wrap around. `last` may lie past `rows`:
  // runInsertRows passes rows + 1, so with 10 rows "11" gives index 10, the place after the last
  // row, and "12" is refused.
  if (n == 0 || n > last)
    throw Refused("行 " + word + " は範囲外です（" + std::to_string(rows) + " 行）。");
  return n - 1;
}

// Any other outcome returns normally and the caller goes on to save; a document left without
// changes is then not written back over its own file.
void check(Outcome outcome) {
  if (outcome == Outcome::OutOfMemory || outcome == Outcome::Refused) throw Refused(kOutOfMemory);
}

const ArgSpec kRowEdit{{"--encoding", "-o"}, {}, 2, 3};

}  // namespace

void runSort(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding", "-o", "--skip"}, {"--desc", "--numeric"}, 2, 2});
  const std::string& file = args.positional[0];
  const auto col = parseColumn(args.positional[1]);
  if (!col) throw UsageError("列の指定が読めません: " + args.positional[1]);
  const auto doc = loadForWrite(file, args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  // Can only be tested once the file is loaded, while a column word that cannot be read is refused
  // before loading.
  if (*col >= doc->cols())
    throw Refused("列 " + args.positional[1] + " は範囲外です（" + std::to_string(doc->cols()) + " 列）。");
  SortOptions options;
  options.desc = args.has("--desc");
  options.numeric = args.has("--numeric");
  options.skipRows = std::int64_t(countArg(args.value("--skip").value_or("0"), "--skip "));
  check(sortRows(*doc, *col, options));
  saveDocument(*doc, targetOf(file, args.value("-o")));
}

void runInsertRows(const Words& words) {
  const Args args = parseArgs(words, kRowEdit);
  const std::string& file = args.positional[0];
  const auto doc = loadForWrite(file, args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  const std::size_t at = rowArg(args.positional[1], doc->rows() + 1, doc->rows());
  const std::size_t count = countArg(args.positional.size() > 2 ? args.positional[2] : "1", "行数");
  // Inside an open quote, line breaks and delimiters are text, so rows added at the end would
  // become part of the last cell. Rows inserted further up, or a count of 0, do not meet this.
  if (count > 0 && at == doc->rows() && endsInOpenQuote(*doc))
    throw Refused("閉じていない引用符で終わるファイルの末尾には行を追加できません。");
  check(insertRows(*doc, std::int64_t(at), std::int64_t(count)));
  saveDocument(*doc, targetOf(file, args.value("-o")));
}

void runDeleteRows(const Words& words) {
  const Args args = parseArgs(words, kRowEdit);
  const std::string& file = args.positional[0];
  const auto doc = loadForWrite(file, args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  const std::size_t at = rowArg(args.positional[1], doc->rows(), doc->rows());
  const std::size_t count = countArg(args.positional.size() > 2 ? args.positional[2] : "1", "行数");
  // Compared by subtraction, as at + count could overflow; rowArg keeps `at` below rows(), so the
  // difference cannot wrap. With 10 rows and row 8, `at` is 7: a count of 3 passes, 4 is refused.
  if (count > doc->rows() - at)
    throw Refused("行 " + std::to_string(at + 1) + " から " + std::to_string(count) + " 行は範囲外です（" +
                  std::to_string(doc->rows()) + " 行）。");
  check(deleteRows(*doc, std::int64_t(at), std::int64_t(count)));
  saveDocument(*doc, targetOf(file, args.value("-o")));
}

void runMerge(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding", "-o", "--skip"}, {}, 2, 2});
  const std::string& file = args.positional[0];
  const auto doc = loadForWrite(file, args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  // The other file is read with detection, as the window's merge reads it:
  // the document's delimiter unless it clearly has another.
  const auto other =
      load(args.positional[1], std::nullopt, nullptr, args.value(kDelimiterOption), doc->delimiter());
  const std::size_t skip = countArg(args.value("--skip").value_or("1"), "--skip ");
  if (const auto problem = mergeProblem(*doc, *other)) throw Refused("マージできません:\n" + *problem);
  const MergeResult merged = mergeCsv(*doc, *other, std::int64_t(skip));
  if (merged.outOfMemory || !merged.problem.empty())
    throw Refused("マージに失敗しました:\n" + (merged.outOfMemory ? kOutOfMemory : merged.problem));
  saveDocument(*doc, targetOf(file, args.value("-o")));
  // Goes to stderr because "-o -" sends the merged file itself to standard output, and comes after
  // the save so that it is printed only when that succeeded.
  std::fprintf(stderr, "%zu 行を末尾に追加しました\n", merged.appended);
}

}  // namespace qv::cli
