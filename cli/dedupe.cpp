// qv dedupe: rows whose values equal an earlier row's removed, the first of
// each kept, saved the way the window saves.
#include <cstdio>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "document/dedupe.h"
#include "failure.h"
#include "load.h"
#include "save.h"

namespace qv::cli {

// "B,D" or "2,4": columns as letters or numbers from 1.
std::vector<std::uint32_t> columnList(const std::string& text, std::size_t cols) {
  // Order and repeats are kept as typed.
  std::vector<std::uint32_t> out;
  std::size_t from = 0;
  // "B,D" gives "B" (from becomes 2), then "D" (no comma, so the word ends at size 3, and from
  // becomes 4, which ends the loop). With <=, an empty text or a trailing comma still yields an
  // empty word for parseColumn to judge.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string word = text.substr(from, comma - from);
    const auto col = parseColumn(word);
    if (!col) throw UsageError("列の指定が読めません: " + word);
    // Checked before the cast to 32 bits below narrows the number.
    if (*col >= cols) throw Refused("列 " + word + " は範囲外です（" + std::to_string(cols) + " 列）。");
    out.push_back(static_cast<std::uint32_t>(*col));
    from = comma + 1;
  }
  return out;
}

void runDedupe(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding", "-o", "--key", "--skip"}, {}, 1, 1});
  const std::string& file = args.positional[0];
  const auto doc = loadForWrite(file, args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  const auto key = args.value("--key");
  const std::vector<std::uint32_t> keys = key ? columnList(*key, doc->cols()) : std::vector<std::uint32_t>{};
  // The default goes through the same parse as a given value.
  const std::string skip = args.value("--skip").value_or("0");
  const auto header = parseCount(skip);
  if (!header) throw UsageError("--skip は 0 以上の整数で指定してください: " + skip);
  const std::vector<std::uint32_t> gone = duplicateRows(*doc, keys, *header);
  // With no duplicates nothing is saved, and the count of 0 is still reported.
  if (!gone.empty()) {
    // A failed deletion throws before saveDocument, so a half-edited table is not written.
    if (deleteRowList(*doc, gone) == Outcome::OutOfMemory) throw Refused("メモリが足りないため処理できません。");
    saveDocument(*doc, targetOf(file, args.value("-o")));
  }
  std::fprintf(stderr, "%zu 行の重複行を削除しました。\n", gone.size());
}

}  // namespace qv::cli
