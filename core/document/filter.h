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
// the text, both in lower case (the Unicode default mapping), and
// "notcontains" passes where "contains" fails. "regex" looks for a match of
// the value as a pattern (document/pattern.h, letters compared without
// regard to case; a bad pattern passes no row). "gt", "ge", "lt" and "le"
// compare the number a text begins with, read as the numeric sort reads it
// (leadingNumber), with the value's; "range" passes value <= n <= value2. A
// text or a value that does not read as a number fails them. "values"
// passes a text equal to one of `values`.
enum class FilterOp { Contains, Equals, Empty, NonEmpty, NotContains, Regex, Gt, Ge, Lt, Le, Range, Values };
FilterOp filterOpNamed(std::string_view name);

struct FilterCondition {
  std::size_t col = 0;
  FilterOp op = FilterOp::Contains;
  std::u16string value;
  std::u16string value2;              // the upper bound of "range"
  std::vector<std::u16string> values;  // of "values"
};

// One bit per row, set when the row fails a condition: bit r % 32 of word
// r / 32. The first headerRows rows are never rejected; without conditions
// no row is.
std::vector<std::uint32_t> rejectedRows(const CsvDocument& doc, const std::vector<FilterCondition>& conditions,
                                        std::size_t headerRows);

}  // namespace qv
