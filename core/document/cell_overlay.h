#pragma once
// The containers of a document's overlay, keyed by cell: the texts not yet in
// the bytes, and the cells edited since opening or saving. A cell's key is its
// row and column in one 64-bit number, a look-up is a probe of one flat
// table, and the texts sit end to end in one buffer instead of one heap string
// per cell: a paste of a million cells writes a million of each.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

using CellKey = std::uint64_t;
// Rows and columns of a document are below 2^32 (its body has 32-bit offsets).
constexpr CellKey cellKeyOf(std::size_t row, std::size_t col) {
  return CellKey(row) << 32 | CellKey(col & 0xFFFFFFFFu);
}
constexpr std::size_t keyRow(CellKey key) { return static_cast<std::size_t>(key >> 32); }
constexpr std::size_t keyCol(CellKey key) { return static_cast<std::size_t>(key & 0xFFFFFFFFu); }

// Open addressing with linear probing. Erasing moves later entries of the
// probe run back, so no tombstones pile up.
template <class V>
class CellTable {
 public:
  struct Entry {
    CellKey key;
    [[no_unique_address]] V value;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    std::vector<Entry>().swap(slots_);
    size_ = 0;
    bits_ = 0;
  }
  // Room for n entries without growing.
  void reserve(std::size_t n) {
    if (n == 0) return;
    std::size_t bits = bits_ ? bits_ : 4;
    while (n * 4 > (std::size_t{1} << bits) * 3) ++bits;
    if (bits != bits_) rehash(bits);
  }

  const V* find(CellKey key) const {
    if (!size_) return nullptr;
    for (std::size_t i = home(key);; i = next(i)) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == kFree) return nullptr;
    }
  }
  V* find(CellKey key) { return const_cast<V*>(std::as_const(*this).find(key)); }

  // The entry of the key, made with a value-initialised V when missing, and
  // whether it was made.
  std::pair<V*, bool> insert(CellKey key) {
    reserve(size_ + 1);
    std::size_t i = home(key);
    for (; slots_[i].key != kFree; i = next(i))
      if (slots_[i].key == key) return {&slots_[i].value, false};
    slots_[i] = Entry{key, V{}};
    ++size_;
    return {&slots_[i].value, true};
  }

  bool erase(CellKey key) {
    if (!size_) return false;
    std::size_t hole = home(key);
    for (;; hole = next(hole)) {
      if (slots_[hole].key == key) break;
      if (slots_[hole].key == kFree) return false;
    }
    // Every later entry of the run whose home is not between the hole and
    // itself would no longer be found past the hole: it moves into it.
    for (std::size_t j = next(hole); slots_[j].key != kFree; j = next(j)) {
      const std::size_t h = home(slots_[j].key);
      const bool staysPut = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
      if (staysPut) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole].key = kFree;
    --size_;
    return true;
  }

  // f(key, value) for every entry, in no particular order.
  template <class F>
  void forEach(F&& f) const {
    for (const Entry& e : slots_)
      if (e.key != kFree) f(e.key, e.value);
  }
  template <class F>
  void forEach(F&& f) {
    for (Entry& e : slots_)
      if (e.key != kFree) f(e.key, e.value);
  }

 private:
  static constexpr CellKey kFree = ~CellKey{0};  // no cell has this key

  // The row is hashed and the column added, so that the cells of a row sit
  // side by side in the table: a block of cells is walked a cache line at a
  // time, not a cache miss per cell.
  std::size_t home(CellKey key) const {
    const std::size_t row = static_cast<std::size_t>((CellKey(keyRow(key)) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    return (row + keyCol(key)) & (slots_.size() - 1);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void rehash(std::size_t bits) {
    std::vector<Entry> old(std::size_t{1} << bits, Entry{kFree, V{}});
    old.swap(slots_);
    bits_ = bits;
    for (const Entry& e : old) {
      if (e.key == kFree) continue;
      std::size_t i = home(e.key);
      while (slots_[i].key != kFree) i = next(i);
      slots_[i] = e;
    }
  }

  std::vector<Entry> slots_;
  std::size_t size_ = 0;
  std::size_t bits_ = 0;  // the table has 2^bits slots (none while bits is 0)
};

// Cells, each at most once.
class CellSet {
 public:
  std::size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }
  void clear() { table_.clear(); }
  void reserve(std::size_t n) { table_.reserve(n); }
  bool contains(std::size_t row, std::size_t col) const { return table_.find(cellKeyOf(row, col)) != nullptr; }
  void insert(std::size_t row, std::size_t col) { table_.insert(cellKeyOf(row, col)); }
  bool erase(std::size_t row, std::size_t col) { return table_.erase(cellKeyOf(row, col)); }
  template <class F>
  void forEach(F&& f) const {
    table_.forEach([&](CellKey key, Unit) { f(key); });
  }
  // The keys in ascending row, then column order.
  std::vector<CellKey> inOrder() const;
  bool operator==(const CellSet& other) const;

 private:
  struct Unit {};
  CellTable<Unit> table_;
};

// A text per cell. The views it hands out are valid until the next put or clear.
class CellTexts {
 public:
  struct At {
    std::size_t r, c;
    std::u16string_view text;
  };

  std::size_t size() const { return table_.size(); }
  bool empty() const { return table_.empty(); }
  void clear();
  // Room for n more cells holding `units` more code units.
  void reserve(std::size_t n, std::size_t units = 0);
  std::optional<std::u16string_view> find(std::size_t row, std::size_t col) const;
  bool contains(std::size_t row, std::size_t col) const { return table_.find(cellKeyOf(row, col)) != nullptr; }
  void put(std::size_t row, std::size_t col, std::u16string_view text);
  bool erase(std::size_t row, std::size_t col);
  // f(key, text) for every cell, in no particular order.
  template <class F>
  void forEach(F&& f) const {
    table_.forEach([&](CellKey key, const Span& s) { f(key, std::u16string_view(units_).substr(s.at, s.len)); });
  }
  // Every cell in ascending row, then column order.
  std::vector<At> inOrder() const;
  bool operator==(const CellTexts& other) const;

 private:
  // 32-bit, so that an entry of the table is 16 bytes: the table of a large
  // block is walked through memory, and its size is the cost.
  struct Span {
    std::uint32_t at = 0, len = 0;
  };
  // Drops the units no cell refers to any more.
  void compact();

  CellTable<Span> table_;
  std::u16string units_;
  std::size_t dead_ = 0;  // units of units_ that no cell refers to
};

}  // namespace qv
