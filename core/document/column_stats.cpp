/*
 * Tallies one column into an open-addressed hash table with a slot per distinct text, the texts
 * lying end to end in arena_. add() fetches each cell's text and hands it to count(), which finds
 * or makes its slot. summary() only reads the table, so it can be called between two calls of
 * add(). A text is parsed as a number once, when its slot is made, and weighted by its count
 * later.
 */
#include "document/column_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "document/structural.h"

namespace qv {
namespace {

// Mixes four code units at a time, then the last three or fewer singly. The final | 1 keeps the
// result from being 0, which marks a free slot.
std::uint64_t hashOf(std::u16string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < s.size(); ++i) h = (h ^ s[i]) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h | 1;
}

}  // namespace

ColumnStats::ColumnStats(const CsvDocument& doc, std::size_t col) : doc_(doc), col_(col), slots_(1024) {}

// Reinserts by the stored hashes without reading the texts, whose places in arena_ stay as they
// are. The size must stay a power of two, or the mask would miss slots.
void ColumnStats::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = static_cast<std::size_t>(s.hash) & mask;
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void ColumnStats::count(std::u16string_view text) {
  ++rows_;
  if (text.empty()) ++empty_;
  const std::uint64_t h = hashOf(text);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(h) & mask;
  while (slots_[i].hash != 0) {
    Slot& s = slots_[i];
    // Equal hashes do not prove equal texts, so length and content are compared too.
    if (s.hash == h && s.length == text.size() &&
        std::u16string_view(arena_).substr(s.at, s.length) == text) {
      ++s.count;
      return;
    }
    i = (i + 1) & mask;
  }
  Slot& s = slots_[i];
  s.hash = h;
  s.at = static_cast<std::uint32_t>(arena_.size());
  s.length = static_cast<std::uint32_t>(text.size());
  s.count = 1;
  s.order = static_cast<std::uint32_t>(used_);
  if (!text.empty()) {
    if (const auto n = leadingNumber(text)) {
      s.number = true;
      s.value = *n;
    }
  }
  arena_.append(text);
  // Keeps the table at most half full, so that a probe meets a free slot: the 513th distinct text
  // turns 1024 slots into 2048. grow() replaces the slots, so s is not usable after it.
  if (++used_ * 2 > slots_.size()) grow();
}

void ColumnStats::add(std::size_t r0, std::size_t r1) {
  r1 = std::min(r1, doc_.rows());
  const bool edited = !doc_.edits.empty();
  for (std::size_t r = r0; r < r1; ++r) {
    text_.clear();
    if (edited) {
      if (const auto t = doc_.edits.find(r, col_)) {
        count(*t);
        continue;
      }
    }
    // For a cell past the end of a short row text_ stays empty, and the cell counts as an empty
    // one.
    if (col_ < doc_.idx.fieldCount(r)) doc_.appendCellText(r, col_, text_);
    count(text_);
  }
}

ColumnSummary ColumnStats::summary(std::size_t topCount, std::size_t bins) const {
  ColumnSummary out;
  out.rows = rows_;
  out.empty = empty_;
  out.distinct = used_;
  std::vector<const Slot*> all;
  all.reserve(used_);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Slot& s : slots_) {
    if (s.hash == 0) continue;
    all.push_back(&s);
    if (!s.number) continue;
    out.numbers += s.count;
    out.sum += s.value * static_cast<double>(s.count);
    lo = std::min(lo, s.value);
    hi = std::max(hi, s.value);
  }
  const auto before = [](const Slot* a, const Slot* b) {
    return a->count != b->count ? a->count > b->count : a->order < b->order;
  };
  const std::size_t n = std::min(topCount, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), before);
  for (std::size_t k = 0; k < n; ++k)
    out.top.push_back({arena_.substr(all[k]->at, all[k]->length), all[k]->count});
  if (out.numbers == 0) return out;
  out.min = lo;
  out.max = hi;
  out.mean = out.sum / static_cast<double>(out.numbers);
  if (bins == 0 || !std::isfinite(lo) || !std::isfinite(hi)) return out;
  if (lo == hi) bins = 1;
  out.histogram.assign(bins, 0);
  const double width = (hi - lo) / static_cast<double>(bins);
  for (const Slot* s : all) {
    if (!s->number) continue;
    // The maximum falls just past the last bin and is cut back into it: from 0 to 10 in 5 bins the
    // width is 2, and 10 / 2 gives bin 5, cut to 4.
    std::size_t b = width > 0 ? static_cast<std::size_t>((s->value - lo) / width) : 0;
    out.histogram[std::min(b, bins - 1)] += s->count;
  }
  return out;
}

}  // namespace qv
