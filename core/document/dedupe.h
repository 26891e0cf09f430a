#pragma once
// Duplicate rows: the rows whose values in the key columns equal those of an
// earlier row, and removing a list of rows as one splice.
//
// Values are the cells' texts (edits included; a cell past a short row's end
// is empty), so rows that differ only in how a value is stored (quoted or
// not) are duplicates. The first `headerRows` rows are never compared nor
// listed.
#include <cstdint>
#include <vector>

#include "document/csv_document.h"
#include "document/structural.h"

namespace qv {

// Ascending; `keys` empty means every column. Key columns outside the
// document read as empty.
std::vector<std::uint32_t> duplicateRows(const CsvDocument& doc, const std::vector<std::uint32_t>& keys,
                                         std::size_t headerRows);

// Removes the rows (ascending, distinct, inside the document) as one undo
// step, with one splice per run of neighbouring rows.
Outcome deleteRowList(CsvDocument& doc, const std::vector<std::uint32_t>& rows);

}  // namespace qv
