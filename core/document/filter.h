#pragma once
// Column conditions over a document, evaluated in one pass: which rows the
// conditions reject. A row passes when its cell in each condition's column
// passes that condition; the cell's text is the one the grid shows (an edited
// text over the stored one; a cell past the end of a short row is empty).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CsvDocument;

// "empty" and "nonempty" test for the empty text; "equals" compares the
// whole text exactly; "contains" (and any other name) looks for the value in
// the text, both in lower case (the Unicode default mapping).
enum class FilterOp { Contains, Equals, Empty, NonEmpty };
FilterOp filterOpNamed(std::string_view name);

struct FilterCondition {
  std::size_t col = 0;
  FilterOp op = FilterOp::Contains;
  std::u16string value;
};

// One bit per row, set when the row fails a condition: bit r % 32 of word
// r / 32. The first headerRows rows are never rejected; without conditions
// no row is.
std::vector<std::uint32_t> rejectedRows(const CsvDocument& doc, const std::vector<FilterCondition>& conditions,
                                        std::size_t headerRows);

}  // namespace qv
