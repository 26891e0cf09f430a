/*
 * Walks the rows both documents share and decodes a row's cells only when a byte comparison cannot
 * settle it. Differences go to the visitor's callbacks as they are found, so nothing is collected
 * here.
 */
#include "cell_diff.h"

#include <algorithm>
#include <cstring>

namespace qv::cli {

namespace {

// The bytes of a row from its first field's start to its last field's end
// (its line break excluded).
ByteView rowBytes(const CsvDocument& doc, std::size_t row) {
  const std::uint32_t start = doc.idx.rowStart(row);
  // Needs at least one field in the row: a count of zero would wrap the index.
  const std::uint32_t end = doc.idx.span(row, doc.idx.fieldCount(row) - 1)->end;
  return doc.body().subspan(start, end - start);
}

bool sameBytes(ByteView a, ByteView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

void diffCells(const CsvDocument& before, const CsvDocument& after, const DiffVisitor& visit) {
  const bool sameDecoder = before.decoder == after.decoder;
  const std::size_t rows = std::min(before.rows(), after.rows());
  // Reused for every cell, so the visitor must copy a text it wants to keep after the call.
  std::u16string a, b;
  for (std::size_t r = 0; r < rows; ++r) {
    if (sameDecoder && sameBytes(rowBytes(before, r), rowBytes(after, r))) continue;
    bool reported = false;
    const std::size_t cols = std::max(before.idx.fieldCount(r), after.idx.fieldCount(r));
    for (std::size_t c = 0; c < cols; ++c) {
      a.clear();
      b.clear();
      before.appendGet(r, c, a);
      after.appendGet(r, c, b);
      if (a == b) continue;
      visit.cellChanged(r, c, a, b);
      reported = true;
    }
    if (!reported && sameDecoder) visit.sameTextsOtherBytes(r);
  }
}

}  // namespace qv::cli
