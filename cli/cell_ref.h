#pragma once
// Cells and columns as users name them on the command line: "B3" (column
// letters, then the row from 1) or "3,2" (row and column, both from 1).
// Inside, rows and columns count from 0, as in the core.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cli {

struct CellRef {
  std::size_t row = 0, col = 0;
};

std::optional<CellRef> parseCell(std::string_view text);
// A column as letters ("B") or as a number from 1 ("2").
std::optional<std::size_t> parseColumn(std::string_view text);
// A count or a position from 1: decimal digits only.
std::optional<std::size_t> parseCount(std::string_view text);

// "A" ... "Z", "AA" ...: bijective base 26.
std::string columnLabel(std::size_t col);
// "B3".
std::string cellName(std::size_t row, std::size_t col);

}  // namespace qv::cli
