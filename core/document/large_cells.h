#pragma once
// Before a block of cells is written over (a paste, a cut, Delete): the
// first of them whose replacement drops more than a given number of the
// file's bytes, or that is the field of an unclosed quote (everything from
// it to the end of the file), so that the page can ask first.
#include <cstddef>
#include <optional>

#include "document/csv_document.h"
#include "document/tsv.h"

namespace qv {

struct LargeCell {
  std::size_t row = 0, col = 0;
  std::size_t bytes = 0;  // the cell's whole span
  bool unclosed = false;
};

// In row order, then column order; rows and columns past the document's are
// left out. Only rows longer than `threshold` (and the last row, where an
// unclosed quote ends) are looked into, so a block of ordinary rows costs
// one subtraction a row.
std::optional<LargeCell> largeCellIn(const CsvDocument& doc, IndexRuns rows, IndexRuns cols, std::size_t threshold);

}  // namespace qv
