#pragma once
// Structural edits: rows and columns inserted, deleted, sorted and moved.
//
// Each one folds the pending edits into the bytes, works out byte splices
// from the index, and applies them as one recorded "splice" op, so that undo
// and redo replay bytes. Bytes outside the replaced ranges are never touched,
// and new bytes are made only of delimiters, line breaks and copies of
// existing fields.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "document/csv_document.h"

namespace qv {

// What a structural edit did. OutOfMemory: the new bytes could not be built
// or indexed; the pending edits may have been folded, nothing else changed.
// Refused: folding the pending edits would have written characters the
// encoding cannot hold while the document refuses that (CsvDocument::lossyFold);
// nothing changed, and the document's foldRefusal says which.
enum class Outcome { Changed, Unchanged, OutOfMemory, Refused };

Outcome insertRows(CsvDocument& doc, std::int64_t at, std::int64_t count);
Outcome deleteRows(CsvDocument& doc, std::int64_t at, std::int64_t count);
// Deletes the rows of the runs, pairs (from, to) of ascending half-open
// ranges of row numbers, as one edit: the rows between the runs stay.
Outcome deleteRowRuns(CsvDocument& doc, std::span<const std::uint32_t> runs);
Outcome insertCols(CsvDocument& doc, std::int64_t at, std::int64_t count);
Outcome deleteCols(CsvDocument& doc, std::int64_t at, std::int64_t count);

struct SortOptions {
  bool desc = false;
  bool numeric = false;
  std::int64_t skipRows = 0;  // header rows that keep their place
};
// Stable sort of the rows below the header rows by one column. `sorted` gets
// the number of rows sorted when the order changed.
Outcome sortRows(CsvDocument& doc, std::size_t col, const SortOptions& options, std::size_t* sorted = nullptr);

// Moves the block of `count` columns at `from` so that it begins at `to`.
Outcome moveCols(CsvDocument& doc, std::int64_t from, std::int64_t count, std::int64_t to);

// The number a text begins with, read as the numeric sort reads it: leading
// white space (Unicode space separators, line terminators, U+FEFF), an
// optional sign, then Infinity or decimal digits with an optional point and
// exponent. None when the text does not begin with a number.
std::optional<double> leadingNumber(std::u16string_view text);

// Folds pending edits (when there are any), so that positions can be taken
// from the index. False when memory ran out.
bool foldPending(CsvDocument& doc);
// Why foldPending failed.
Outcome foldFailure(const CsvDocument& doc);
// Applies a splice op made on the folded bytes, as a redo would, and records
// it. False (nothing recorded) when memory ran out.
bool commitOp(CsvDocument& doc, EditOp op);

// Whether the data ends inside a quote that is never closed: nothing can be
// appended to its last row, nor can that row move away from the end, without
// becoming part of that field.
bool endsInOpenQuote(const CsvDocument& doc);

}  // namespace qv
