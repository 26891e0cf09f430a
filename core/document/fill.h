#pragma once
// Fill down: the top cell of each column of a block copied into the block's
// other rows.
#include <cstdint>
#include <vector>

#include "document/csv_document.h"

namespace qv {

// Runs are pairs (from, to) of half-open ranges, ascending. For each column
// of colRuns, the text of the first row of rowRuns goes into every other row
// of rowRuns; cells outside the document are left out. One history step; the
// number of cells that changed.
std::size_t fillDown(CsvDocument& doc, const std::vector<std::uint32_t>& rowRuns,
                     const std::vector<std::uint32_t>& colRuns);

}  // namespace qv
