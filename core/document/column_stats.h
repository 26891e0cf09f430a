#pragma once
// What one column holds, gathered in one pass over its cells (which may be
// made in pieces, so that a page can show progress between them): rows,
// empty cells, the exact number of distinct values, the values with their
// counts, and for the values that read as numbers (the numeric sort's
// reading of a text's leading number, see structural.h) count, minimum,
// maximum, sum, mean and a histogram.
//
// Texts are the cells' texts as the grid shows them: edits included, a cell
// past a short row's end empty. Distinct values are kept once each, in one
// arena, so the memory follows what the column holds rather than its rows.
#include <cstdint>
#include <string>
#include <vector>

#include "document/csv_document.h"

namespace qv {

struct ValueCount {
  std::u16string text;
  std::uint64_t count = 0;
};

struct ColumnSummary {
  std::uint64_t rows = 0;      // rows looked at
  std::uint64_t empty = 0;     // of those, empty cells
  std::uint64_t distinct = 0;  // distinct values, the empty one included
  std::vector<ValueCount> top; // most frequent first; equal counts in order of first appearance
  std::uint64_t numbers = 0;   // non-empty cells that read as numbers
  double min = 0, max = 0, sum = 0, mean = 0;
  std::vector<std::uint64_t> histogram;  // equal bins from min to max (the last one closed)
};

class ColumnStats {
 public:
  ColumnStats(const CsvDocument& doc, std::size_t col);
  // Adds rows [r0, r1) (cut to the document).
  void add(std::size_t r0, std::size_t r1);
  // The figures so far, with at most `topCount` values and `bins` bins.
  ColumnSummary summary(std::size_t topCount, std::size_t bins) const;

 private:
  struct Slot {
    std::uint64_t hash = 0;  // 0: free
    std::uint32_t at = 0, length = 0;  // the text in arena_
    std::uint64_t count = 0;
    std::uint32_t order = 0;  // of first appearance
    bool number = false;
    double value = 0;
  };
  void grow();
  void count(std::u16string_view text);

  const CsvDocument& doc_;
  std::size_t col_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::u16string arena_;
  std::u16string text_;
  std::uint64_t rows_ = 0, empty_ = 0;
};

}  // namespace qv
