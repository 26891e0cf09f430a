// qv get and qv set: cell texts out in UTF-8, and edits written the way the
// window saves them.
#include <cstdint>
#include <cstdio>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "failure.h"
#include "load.h"
#include "save.h"
#include "text.h"

namespace qv::cli {

namespace {

// Throws UsageError on a word parseCell rejects, so callers get a usable cell or none at all.
CellRef cellArg(std::string_view word) {
  const auto cell = parseCell(word);
  if (!cell) throw UsageError("セルの指定が読めません: " + std::string(word));
  return *cell;
}

// A cell must lie inside rows × columns; a short row's missing cells count as
// empty ones, as in the grid.
void checkInside(const CsvDocument& doc, CellRef cell) {
  // Both counts are exclusive bounds: with 3 rows, row index 2 is the last that passes. Callers
  // run this before they touch the document at that cell.
  if (cell.row < doc.rows() && cell.col < doc.cols()) return;
  throw Refused("セル " + cellName(cell.row, cell.col) + " は表の範囲外です（" + std::to_string(doc.rows()) +
                " 行 × " + std::to_string(doc.cols()) + " 列）。");
}

}  // namespace

void runGet(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding"}, {"--json"}, 2, SIZE_MAX});
  const auto doc = load(args.positional[0], args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  // Texts are gathered before anything is printed, so a bad cell later in the list throws while
  // standard output is still empty.
  std::vector<std::string> texts;
  for (std::size_t i = 1; i < args.positional.size(); ++i) {
    const CellRef cell = cellArg(args.positional[i]);
    checkInside(*doc, cell);
    texts.push_back(toUtf8(doc->get(cell.row, cell.col)));
  }
  if (args.has("--json")) {
    std::string out = "[";
    for (const auto& t : texts) {
      // The opening bracket alone has length 1, so only the first text goes in without a comma.
      if (out.size() > 1) out += ',';
      out += jsonString(t);
    }
    std::printf("%s]\n", out.c_str());
    return;
  }
  for (const auto& t : texts) {
    // Written by length, so a NUL inside a cell does not cut it off.
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fputc('\n', stdout);
  }
}

void runSet(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding", "-o"}, {"--lossy", "--variants"}, 2, SIZE_MAX});
  const std::string& file = args.positional[0];
  // Holds no file until loadForWrite fills it; readWhole does so only when it could map the file,
  // otherwise it stays -1.
  io::Fd source(-1);
  const auto doc = loadForWrite(file, args.value("--encoding"), &source, args.value(kDelimiterOption));
  for (std::size_t i = 1; i < args.positional.size(); ++i) {
    const std::string& word = args.positional[i];
    // The first equals sign splits the word: "B3=a=b" sets B3 to "a=b", and "B3=" sets it to empty
    // text.
    const auto eq = word.find('=');
    if (eq == std::string::npos) throw UsageError("CELL=TEXT の形で指定してください: " + word);
    const CellRef cell = cellArg(std::string_view(word).substr(0, eq));
    checkInside(*doc, cell);
    // Asked before each set, on the document as the earlier edits left it.
    if (!doc->canHoldEdit(cell.row, cell.col))
      throw Refused("セル " + cellName(cell.row, cell.col) + " は閉じていない引用符の後にあるため書き込めません。");
    doc->set(cell.row, cell.col, fromUtf8(std::string_view(word).substr(eq + 1)));
  }
  // Edits stay in memory up to here, so one bad word among many leaves the file as it was.
  saveEdits(*doc, source, targetOf(file, args.value("-o")), Lossy{args.has("--lossy"), args.has("--variants")});
}

}  // namespace qv::cli
