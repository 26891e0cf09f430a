#pragma once
// Which cells of two documents differ. Rows are paired by number (row r of
// the one with row r of the other); what one has beyond the other's last row
// was added or removed at the end.
#include <cstddef>
#include <functional>
#include <string>

#include "document/csv_document.h"

namespace qv::cli {

struct DiffVisitor {
  // A cell whose text differs; a field that a short row lacks reads as empty.
  std::function<void(std::size_t row, std::size_t col, const std::u16string& before, const std::u16string& after)>
      cellChanged;
  // A row whose cells all read the same but whose bytes differ (quoting,
  // bytes after a closing quote, a trailing empty field). Only reported when
  // both documents use the same decoder: across encodings every byte differs.
  std::function<void(std::size_t row)> sameTextsOtherBytes;
};

// Visits the rows both documents have, in order; a row whose bytes are the
// same in both is passed over without decoding anything.
void diffCells(const CsvDocument& before, const CsvDocument& after, const DiffVisitor& visit);

}  // namespace qv::cli
