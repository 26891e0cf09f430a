/*
 * Reads each listed column's top text once, overlay edits included, and gathers the writes to the
 * rows below for one recording at the end.
 */
#include "document/fill.h"

#include <algorithm>
#include <string>

#include "document/journal_hooks.h"

namespace qv {

std::size_t fillDown(CsvDocument& doc, const std::vector<std::uint32_t>& rowRuns,
                     const std::vector<std::uint32_t>& colRuns) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::FillDown);
    journalRuns(j, rowRuns);
    journalRuns(j, colRuns);
  });
  const std::size_t rows = doc.rows(), cols = doc.cols();
  // Without a full pair or a top row inside the document there is nothing to copy.
  if (rowRuns.size() < 2 || rowRuns[0] >= rows) return 0;
  const std::size_t top = rowRuns[0];
  // Takes each cell at most once, so the runs must not overlap.
  CellEdits cells;
  std::size_t changed = 0;
  std::u16string text;
  for (std::size_t j = 0; j + 1 < colRuns.size(); j += 2) {
    for (std::size_t c = colRuns[j]; c < std::min<std::size_t>(colRuns[j + 1], cols); ++c) {
      text.clear();
      doc.appendGet(top, c, text);
      for (std::size_t i = 0; i + 1 < rowRuns.size(); i += 2) {
        const std::size_t end = std::min<std::size_t>(rowRuns[i + 1], rows);
        // Starting at top + 1 skips the source row: run (2, 5) writes rows 3 and 4.
        for (std::size_t r = std::max<std::size_t>(rowRuns[i], top + 1); r < end; ++r)
          if (doc.writeCell(cells, r, c, text)) ++changed;
      }
    }
  }
  doc.recordCells(std::move(cells));
  return changed;
}

}  // namespace qv
