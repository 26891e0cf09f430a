// qv find and qv replace: the find bar's search and replace-all, with its
// options, over a whole file.
#include <cstdio>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "document/find.h"
#include "failure.h"
#include "load.h"
#include "save.h"
#include "text.h"

namespace qv::cli {

namespace {

// Used by both commands, so find and replace read the same flags alike.
FindOptions optionsOf(const Args& args) {
  FindOptions o;
  o.matchCase = args.has("--case");
  o.wholeCell = args.has("--whole");
  o.regex = args.has("--regex");
  return o;
}

// findCells hands a bad pattern back as text in the result; turning it into Refused here stops
// both commands before they print matches or save.
FindResult listOrRefuse(const CsvDocument& doc, std::u16string_view pattern, FindOptions options) {
  FindResult found = findCells(doc, pattern, options);
  if (!found.error.empty()) throw Refused(found.error);
  return found;
}

// Goes to standard error, so the matches on standard output stay readable by programs.
void noteSkipped(std::size_t skipped) {
  if (skipped > 0)
    std::fprintf(stderr, "qv: %zu セルはパターンが複雑すぎるため調べられませんでした。\n", skipped);
}

}  // namespace

void runFind(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding"}, {"--regex", "--case", "--whole", "--json"}, 2, 2});
  const auto doc = load(args.positional[0], args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  const std::u16string pattern = fromUtf8(args.positional[1]);
  const FindResult found = listOrRefuse(*doc, pattern, optionsOf(args));
  const bool json = args.has("--json");
  std::string out = json ? "[" : "";
  // The cells are a flat list of row and column pairs: 0, 1, 4, 2 stands for B1 and C5. Hence the
  // step of 2.
  for (std::size_t i = 0; i + 1 < found.cells.size(); i += 2) {
    const std::size_t r = found.cells[i], c = found.cells[i + 1];
    const std::string text = toUtf8(doc->get(r, c));
    if (json) {
      // Tests the index rather than the length of out, which is emptied by the flush below and
      // would lose a comma.
      if (i > 0) out += ',';
      out += "{\"cell\":" + jsonString(cellName(r, c)) + ",\"row\":" + std::to_string(r + 1) +
             ",\"col\":" + std::to_string(c + 1) + ",\"text\":" + jsonString(text) + "}";
    } else {
      out += cellName(r, c) + '\t' + quoted(text) + '\n';
    }
    // Passed on in pieces of about 64 KiB, so many matches do not build up one huge string.
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  if (json) out += "]\n";
  // Writes what the last flush left over.
  std::fwrite(out.data(), 1, out.size(), stdout);
  noteSkipped(found.skipped);
}

void runReplace(const Words& words) {
  const Args args =
      parseArgs(words, {{"--encoding", "-o"}, {"--regex", "--case", "--whole", "--lossy", "--variants"}, 3, 3});
  const std::string& file = args.positional[0];
  io::Fd source(-1);
  const auto doc = loadForWrite(file, args.value("--encoding"), &source, args.value(kDelimiterOption));
  const std::u16string pattern = fromUtf8(args.positional[1]);
  const std::u16string replacement = fromUtf8(args.positional[2]);
  const FindOptions options = optionsOf(args);
  // Search and replacement get the same pattern and options, so the cells listed here are matched
  // by the same rules when they are rewritten.
  const FindResult found = listOrRefuse(*doc, pattern, options);
  const ReplaceResult done = replaceInCells(*doc, found.cells, pattern, replacement, options);
  saveEdits(*doc, source, targetOf(file, args.value("-o")), Lossy{args.has("--lossy"), args.has("--variants")});
  // Reported only after the save has returned, so a refused save does not claim any replacements.
  std::fprintf(stderr, "%zu件を置換\n", done.written);
  // Takes the larger count, not the sum, as both passes can skip the same cell: 3 and 2 are
  // reported as 3.
  noteSkipped(found.skipped > done.skipped ? found.skipped : done.skipped);
}

}  // namespace qv::cli
