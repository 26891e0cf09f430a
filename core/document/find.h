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
#include "document/pattern.h"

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
  std::size_t skipped = 0;  // cells a pattern gave up on, left as they were (see pattern.h)
  std::string error;        // why the find text is no valid pattern
};

// A block of cells, bounds included; the default is the whole document.
struct CellArea {
  std::size_t r0 = 0, c0 = 0, r1 = SIZE_MAX, c1 = SIZE_MAX;
};

struct FindResult {
  CellList cells;
  std::size_t skipped = 0;  // cells a pattern gave up on (see pattern.h)
  std::string error;        // why the find text is no valid pattern; nothing listed then
};

// The cells of the area that match under the options (pattern.h), in
// row-major order. Without options over the whole document this is
// findCells(doc, query).
FindResult findCells(const CsvDocument& doc, std::u16string_view query, FindOptions options, CellArea area = {});

// replaceInCells under the options: `cells` should be findCells(doc, find,
// options, area).cells. With `regex` the replacement's $ references are read.
ReplaceResult replaceInCells(CsvDocument& doc, const CellList& cells, std::u16string_view find,
                             std::u16string_view replacement, FindOptions options);

// Replaces in each listed cell, writing only the cells whose text changes,
// all as one history step. `cells` should be the current findCells(doc, find):
// the result's matches then are what findCells would give afterwards.
ReplaceResult replaceInCells(CsvDocument& doc, const CellList& cells, std::u16string_view find,
                             std::u16string_view replacement);

}  // namespace qv
