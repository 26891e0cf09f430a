#pragma once
// Two documents compared as tables. Columns are paired by the names in their
// header rows (or by position without any), so that a column inserted,
// deleted or moved is found as such; rows are paired by their content
// (row_align.h) or by key columns. A pair of rows may still differ in some
// cells: those are the changed cells. Used by qv diff and qv merge3.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/csv_document.h"
#include "row_align.h"

namespace qv::cli {

constexpr std::size_t kNone = SIZE_MAX;

struct ColumnPairing {
  // Per column of a, its column in b, and the other way; kNone where only
  // one table has it. Without header rows every column pairs with the one
  // of its number, up to the wider table's width.
  std::vector<std::size_t> aToB, bToA;
  std::vector<bool> movedB;  // a column of b paired out of the order of the others
  bool identity = true;      // column c pairs with column c, for every column of both
};

enum class RowKind { Pair, Moved, Inserted, Deleted };
struct RowStep {
  RowKind kind = RowKind::Pair;
  std::uint32_t a = 0, b = 0;  // the row in each file; only what the kind has
  RowStep() = default;
  RowStep(RowKind k, std::size_t ra, std::size_t rb) : kind(k), a(std::uint32_t(ra)), b(std::uint32_t(rb)) {}
};

struct TableOptions {
  std::optional<std::size_t> headerRows;  // none: defaultHeaderRows
  std::vector<std::size_t> keyCols;       // columns of a; empty: rows pair by content
  bool findMoves = true;                  // without: a moved row is deleted and inserted
  bool steps = true;                      // without: only `pairs`
};

struct TableDiff {
  std::size_t headerRows = 0;
  ColumnPairing cols;
  // The rows paired in place, header rows first, ascending in both.
  std::vector<RowMatch> pairs;
  // Stretches of those pairs found to have the same bytes in both as they
  // were paired (rows paired by content, columns by number, both files
  // decoding alike), ascending; `count` rows from row a of a and row b of b.
  // Other pairs may hold the same bytes too.
  struct SameRows {
    std::uint32_t a = 0, b = 0, count = 0;
  };
  std::vector<SameRows> same;
  // Every row of both: the header rows, then the rows of b in order with
  // each row of a that b lacks where it stood. A moved row stands at its
  // place in b.
  std::vector<RowStep> steps;
};

// 1 when the first row of each reads as a header (each has more rows, and
// every cell of its first row holds text that is not a number, no two alike),
// else 0.
std::size_t defaultHeaderRows(const CsvDocument& a, const CsvDocument& b);

TableDiff diffTables(const CsvDocument& a, const CsvDocument& b, const TableOptions& options);

// The column names of the header rows, one text per column (rows joined by
// a line break); empty texts without header rows.
std::vector<std::u16string> columnNames(const CsvDocument& doc, std::size_t headerRows);

// How many rows from ra and rb on are the same in both, line breaks
// included: the bytes compared as cmp compares them, not row by row.
std::size_t sameRowsFrom(const CsvDocument& a, std::size_t ra, const CsvDocument& b, std::size_t rb);

// Whether the two rows' bytes are the same (line breaks aside).
bool sameRowBytes(const CsvDocument& a, std::size_t ra, const CsvDocument& b, std::size_t rb);

// Calls `changed` for each paired column, in the order of b, whose texts
// differ in the two rows (a field a short row lacks reads as empty); how
// many it called it for. Rows of the same bytes are passed over when both
// documents decode alike and the columns pair by number.
using CellChanged = std::function<void(std::size_t colA, std::size_t colB, const std::u16string& textA,
                                       const std::u16string& textB)>;
std::size_t changedCells(const CsvDocument& a, std::size_t ra, const CsvDocument& b, std::size_t rb,
                         const ColumnPairing& cols, const CellChanged& changed);

}  // namespace qv::cli
