/*
 * Keeps edited cell texts end to end in one buffer, with a table giving each cell's offset and
 * length in it. A text that fits its old place is overwritten there, and a longer one is appended.
 * Units left behind are counted in dead_ until compact squeezes them out and rewrites the offsets.
 * The sorted listings and comparisons walk the table, whose slot order depends on hashing.
 */
#include "document/cell_overlay.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace qv {

std::vector<CellKey> CellSet::inOrder() const {
  std::vector<CellKey> keys;
  keys.reserve(size());
  forEach([&](CellKey key) { keys.push_back(key); });
  // The row fills the high 32 bits, so plain numeric order is row, then column: (0,5) is 5 and
  // (1,0) is 4294967296.
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool CellSet::operator==(const CellSet& other) const {
  if (size() != other.size()) return false;
  bool same = true;
  // With equal sizes and no duplicates, finding each key in the other set is enough.
  forEach([&](CellKey key) { same = same && other.contains(keyRow(key), keyCol(key)); });
  return same;
}

void CellTexts::clear() {
  table_.clear();
  // Swapping with a temporary gives the memory back, which clearing the string need not do.
  std::u16string().swap(units_);
  dead_ = 0;
}

void CellTexts::reserve(std::size_t n, std::size_t units) {
  table_.reserve(table_.size() + n);
  units_.reserve(units_.size() + units);
}

std::optional<std::u16string_view> CellTexts::find(std::size_t row, std::size_t col) const {
  // A cell edited to an empty text still has a span, so it yields an empty view rather than
  // nullopt.
  const Span* s = table_.find(cellKeyOf(row, col));
  if (!s) return std::nullopt;
  return std::u16string_view(units_).substr(s->at, s->len);
}

void CellTexts::put(std::size_t row, std::size_t col, std::u16string_view text) {
  // A text that is a view into this buffer is copied before the buffer moves.
  const bool inside = !units_.empty() && text.data() >= units_.data() && text.data() < units_.data() + units_.size();
  if (inside) {
    const std::u16string copy(text);
    return put(row, col, copy);
  }
  const CellKey key = cellKeyOf(row, col);
  // Replacing "hello" by "abc" reuses the first three units and adds two to dead_.
  if (Span* s = table_.find(key); s && text.size() <= s->len) {
    std::copy(text.begin(), text.end(), units_.begin() + s->at);
    dead_ += s->len - text.size();
    s->len = static_cast<std::uint32_t>(text.size());
    return;
  }
  constexpr std::size_t kMaxUnits = UINT32_MAX;
  if (text.size() > kMaxUnits - units_.size()) {
    compact();
    if (text.size() > kMaxUnits - units_.size()) throw std::length_error("cell texts beyond 32-bit offsets");
  }
  Span* s = table_.insert(key).first;
  dead_ += s->len;  // nothing for a new cell
  s->at = static_cast<std::uint32_t>(units_.size());
  s->len = static_cast<std::uint32_t>(text.size());
  units_ += text;
  // Compacted once the units no cell refers to are most of the buffer.
  if (dead_ >= 4096 && dead_ * 2 >= units_.size()) compact();
}

bool CellTexts::erase(std::size_t row, std::size_t col) {
  const CellKey key = cellKeyOf(row, col);
  const Span* s = table_.find(key);
  if (!s) return false;
  dead_ += s->len;
  table_.erase(key);
  // The table keeps its room (undoing a paste and pasting again is common);
  // clear gives it back.
  if (table_.empty()) {
    units_.clear();
    dead_ = 0;
  }
  return true;
}

// units_ stays intact as the source until every span has been copied and pointed at its new
// offset.
void CellTexts::compact() {
  std::u16string kept;
  kept.reserve(units_.size() - dead_);
  table_.forEach([&](CellKey, Span& s) {
    const std::size_t at = kept.size();
    kept.append(units_, s.at, s.len);
    s.at = static_cast<std::uint32_t>(at);
  });
  units_ = std::move(kept);
  dead_ = 0;
}

std::vector<CellTexts::At> CellTexts::inOrder() const {
  std::vector<At> out;
  out.reserve(size());
  forEach([&](CellKey key, std::u16string_view text) { out.push_back({keyRow(key), keyCol(key), text}); });
  std::sort(out.begin(), out.end(), [](const At& a, const At& b) { return a.r != b.r ? a.r < b.r : a.c < b.c; });
  return out;
}

bool CellTexts::operator==(const CellTexts& other) const {
  if (size() != other.size()) return false;
  bool same = true;
  // A missing cell gives nullopt, which differs from any text, even an empty one.
  forEach([&](CellKey key, std::u16string_view text) { same = same && other.find(keyRow(key), keyCol(key)) == text; });
  return same;
}

}  // namespace qv
