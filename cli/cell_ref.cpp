/*
 * Turns cell and column names into zero-based positions and back. Malformed text gives an empty
 * optional, not an exception. Both notations end in the same helpers, which do the shift from
 * one-based to zero-based.
 */
#include "cell_ref.h"

#include <algorithm>
#include <limits>

namespace qv::cli {

namespace {

// Letters as a zero-based column; none past what a size_t holds.
std::optional<std::size_t> letters(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t n = 0;
  for (const char ch : text) {
    const char c = ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
    if (c < 'A' || c > 'Z') return std::nullopt;
    // Keeps n * 26 + 26 within range before multiplying. "AB" gives 1, then 1 * 26 + 2 = 28,
    // returned as 27.
    if (n > (std::numeric_limits<std::size_t>::max() - 26) / 26) return std::nullopt;
    n = n * 26 + std::size_t(c - 'A' + 1);
  }
  return n - 1;
}

// A number from 1, as zero-based.
std::optional<std::size_t> fromOne(std::string_view text) {
  const auto n = parseCount(text);
  if (!n || *n == 0) return std::nullopt;
  return *n - 1;
}

}  // namespace

std::optional<std::size_t> parseCount(std::string_view text) {
  // Eighteen digits stay below 10^18, which a 64-bit size_t holds, so the loop needs no overflow
  // check; leading zeros count toward the limit.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::size_t(c - '0');
  }
  return n;
}

std::optional<CellRef> parseCell(std::string_view text) {
  if (const auto comma = text.find(','); comma != std::string_view::npos) {
    const auto row = fromOne(text.substr(0, comma)), col = fromOne(text.substr(comma + 1));
    if (!row || !col) return std::nullopt;
    return CellRef{*row, *col};
  }
  // Without a digit the row part is empty and fromOne rejects it; "3" alone fails on its empty
  // letters.
  const auto digits = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto col = letters(std::string_view(text.begin(), digits));
  const auto row = fromOne(std::string_view(digits, text.end()));
  if (!row || !col) return std::nullopt;
  return CellRef{*row, *col};
}

std::optional<std::size_t> parseColumn(std::string_view text) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') return fromOne(text);
  return letters(text);
}

std::string columnLabel(std::size_t col) {
  std::string out;
  // Column 27: n = 28 gives 'B', then n = 27 / 26 = 1 puts 'A' in front, making "AB".
  for (std::size_t n = col + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), char('A' + (n - 1) % 26));
  return out;
}

std::string cellName(std::size_t row, std::size_t col) { return columnLabel(col) + std::to_string(row + 1); }

}  // namespace qv::cli
