/*
 * Scans the chosen rows and columns and stops at the first cell that is too large or left open by
 * its quote. Row starts rule out most short rows before any cell span is asked for.
 */
#include "document/large_cells.h"

#include <algorithm>

namespace qv {

std::optional<LargeCell> largeCellIn(const CsvDocument& doc, IndexRuns rows, IndexRuns cols, std::size_t threshold) {
  const std::size_t rowCount = doc.rows(), colCount = doc.cols();
  for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
    const std::size_t to = std::min<std::size_t>(rows[i + 1], rowCount);
    for (std::size_t r = rows[i]; r < to; ++r) {
      const bool last = r + 1 == rowCount;
      // A cell is no longer than its row: with threshold 100, a row from 500 to 600 is skipped.
      if (!last && doc.rowStart(r + 1) - doc.rowStart(r) <= threshold) continue;
      for (std::size_t k = 0; k + 1 < cols.size(); k += 2) {
        const std::size_t colTo = std::min<std::size_t>(cols[k + 1], colCount);
        for (std::size_t c = cols[k]; c < colTo; ++c) {
          const auto span = doc.cellSpan(r, c);
          if (!span) continue;
          const bool unclosed = last && span->quoted && span->cEnd == span->end;
          const std::size_t bytes = span->end - span->start;
          if (unclosed || bytes > threshold) return LargeCell{r, c, bytes, unclosed};
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace qv
