#pragma once
// Find and replace over a whole document, in one call each.
//
// A cell matches a query when the query is not empty and the cell's current
// text (edits included), lower-cased, contains the lower-cased query (see
// text/case_map.h). Every cell of rows × cols is examined.
//
// Replacing finds each occurrence of the find text as typed, comparing code
// unit by code unit by upper-case forms, and puts the replacement in its
// place; both are literal texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/csv_document.h"

namespace qv {

// Row and column of each matching cell, in row-major order, as the pairs
// r0, c0, r1, c1, …
using CellList = std::vector<std::uint32_t>;

CellList findCells(const CsvDocument& doc, std::u16string_view query);

// The text with every occurrence of `find` replaced, left to right and not
// overlapping; the text itself when there is none (or `find` is empty).
std::u16string replaceLiteral(std::u16string_view text, std::u16string_view find, std::u16string_view replacement);

struct ReplaceResult {
  std::size_t written = 0;  // cells whose text changed
  CellList matches;         // the listed cells that match `find` afterwards
};

// Replaces in each listed cell, writing only the cells whose text changes,
// all as one history step. `cells` should be the current findCells(doc, find):
// the result's matches then are what findCells would give afterwards.
ReplaceResult replaceInCells(CsvDocument& doc, const CellList& cells, std::u16string_view find,
                             std::u16string_view replacement);

}  // namespace qv
