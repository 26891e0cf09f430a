#pragma once
// The clipboard's text format: tab-separated values, one line per row, each
// line ended by CRLF. A value holding a TAB, CR, LF or double quote is
// enclosed in double quotes with its quotes doubled; every other value is
// written as it is. Reading is forgiving, as text from other programs needs:
// a quote opens a quoted value only at the start of a field, and a quote
// that is never closed takes the rest of the text.
//
// Copying and pasting whole blocks of a document also live here, so that a
// block of a million cells is one call rather than a million.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CsvDocument;

using TsvRows = std::vector<std::vector<std::u16string>>;

bool needsTsvQuote(std::u16string_view value);
// Appends one value as the clipboard text holds it.
void appendTsvValue(std::u16string& out, std::u16string_view value);
// The rows as clipboard text; no rows at all give one CRLF.
std::u16string toTsv(const TsvRows& rows);

// Reads clipboard text value by value: calls onValue(row, col, value) for
// every value in order. The view is valid only during the call. One line
// ending at the end of the text is dropped; there is always at least one row
// of at least one value.
class TsvReader {
 public:
  explicit TsvReader(std::u16string_view text);
  // The next value and its place; false at the end.
  bool next(std::size_t& row, std::size_t& col, std::u16string_view& value);

 private:
  std::u16string_view text_;
  std::size_t at_ = 0;
  std::size_t row_ = 0, col_ = 0;
  bool done_ = false;
  std::u16string scratch_;
};

TsvRows parseTsv(std::u16string_view text);

// Included items of one axis as runs: pairs (from, to) of ascending,
// half-open ranges of row or column numbers.
using IndexRuns = std::span<const std::uint32_t>;

// The clipboard text of the rows and columns the runs include.
std::u16string copyTsv(const CsvDocument& doc, IndexRuns rows, IndexRuns cols);

struct PasteOutcome {
  std::size_t rows = 0;     // rows of values the text held
  std::size_t width = 0;    // the most values any of those rows held
  std::size_t changed = 0;  // cells written
};

// Writes the text's values into the cells from (row, col) on, as one history
// step. Values that fall outside the document are dropped (it never grows),
// and cells that already hold their value are not written.
PasteOutcome pasteTsv(CsvDocument& doc, std::size_t row, std::size_t col, std::u16string_view text);
// The same onto the rows and columns of the runs only: the text's i-th row
// lands on the i-th row the runs include, its j-th value on their j-th
// column; values past the runs are dropped.
PasteOutcome pasteTsvInto(CsvDocument& doc, IndexRuns rows, IndexRuns cols, std::u16string_view text);

// Empties every cell of rows r0..r1 by columns c0..c1 (inclusive) that the
// document holds: as one history step, or each cell as its own. The number
// of cells that changed.
std::size_t clearBlock(CsvDocument& doc, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1,
                       bool oneStep);
// The same for the cells of the rows and columns the runs include.
std::size_t clearRuns(CsvDocument& doc, IndexRuns rows, IndexRuns cols, bool oneStep);

}  // namespace qv
