#include "document/row_order.h"

#include <algorithm>
#include <cstdint>
#include <bit>
#include <cstring>
#include <string>

#include "document/byte_buffer.h"
#include "document/csv_document.h"
#include "document/structural.h"

namespace qv {

namespace {

// Room for n trivially copyable T, not initialised. A sort's arrays are tens
// of megabytes written once; like a new file buffer they are advised for huge
// pages, since first writes to small fresh pages cost more than the sorting.
template <class T>
class Scratch {
 public:
  explicit Scratch(std::size_t n)
      : mem_(n <= SIZE_MAX / sizeof(T) ? ByteBuffer::allocate(n * sizeof(T)) : ByteBuffer()),
        ok_(n <= SIZE_MAX / sizeof(T) && mem_.size() == n * sizeof(T)) {}
  bool ok() const { return ok_; }
  T* data() { return reinterpret_cast<T*>(mem_.data()); }

 private:
  ByteBuffer mem_;
  bool ok_;
};

// A row to be sorted: the first bytes of its key as an unsigned number that
// orders as the keys do (complemented for a descending sort), and its position.
struct Entry {
  std::uint64_t key;
  std::uint32_t at;
};

// Stable least-significant-digit radix sort by `key`, one byte per pass;
// passes in which every entry has the same byte are skipped. Returns the
// array that holds the result (a or tmp).
Entry* radixSort(Entry* a, Entry* tmp, std::size_t n) {
  if (n < 2) return a;
  static_assert(sizeof(std::size_t) >= 4);
  std::vector<std::size_t> count(8 * 256, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t k = a[i].key;
    for (int b = 0; b < 8; ++b, k >>= 8) ++count[b * 256 + (k & 0xFF)];
  }
  for (int b = 0; b < 8; ++b) {
    std::size_t* c = &count[b * 256];
    const int shift = 8 * b;
    if (c[(a[0].key >> shift) & 0xFF] == n) continue;
    std::size_t sum = 0;
    for (int d = 0; d < 256; ++d) {
      const std::size_t here = c[d];
      c[d] = sum;
      sum += here;
    }
    for (std::size_t i = 0; i < n; ++i) tmp[c[(a[i].key >> shift) & 0xFF]++] = a[i];
    std::swap(a, tmp);
  }
  return a;
}

// Runs of entries whose keys' first bytes tie, put in full key order where
// `decided` cannot tell that the run is already one key. Entries of a run are
// in their original order (the radix sort is stable), so a stable sort of the
// run keeps equal keys in that order.
template <class Decided, class Less>
void sortTies(Entry* e, std::size_t n, Decided decided, Less less) {
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && e[j].key == e[i].key) ++j;
    if (j - i > 1 && !decided(e + i, e + j) && !std::is_sorted(e + i, e + j, less))
      std::stable_sort(e + i, e + j, less);
    i = j;
  }
}

// A key of a UTF-8 document: its bytes, in the document or in the sort's arena.
struct Utf8Key {
  const std::uint8_t* data;
  std::size_t size;
  ByteView view() const { return ByteView(data, size); }
};

// The first 8 bytes of a key (zeros past its end) as a big-endian number,
// each byte mapped by utf16OrderByte.
std::uint64_t utf8Prefix(ByteView key) {
  std::uint64_t k = 0;
  if (!key.empty()) std::memcpy(&k, key.data(), std::min<std::size_t>(key.size(), 8));
  if constexpr (std::endian::native == std::endian::little) k = __builtin_bswap64(k);
  if ((k & 0x8080808080808080u) == 0) return k;  // ASCII: nothing to map
  std::uint64_t mapped = 0;
  for (int shift = 56; shift >= 0; shift -= 8) mapped = mapped << 8 | utf16OrderByte(std::uint8_t(k >> shift));
  return mapped;
}

// UTF-16 as UTF-8. The UTF-8 decoder never yields a lone surrogate; one would
// be written as U+FFFD.
void appendUtf8(std::u16string_view text, Bytes& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      else
        c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(std::uint8_t(c));
    } else if (c < 0x800) {
      out.push_back(std::uint8_t(0xC0 | c >> 6));
      out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(std::uint8_t(0xE0 | c >> 12));
      out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
      out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    } else {
      out.push_back(std::uint8_t(0xF0 | c >> 18));
      out.push_back(std::uint8_t(0x80 | (c >> 12 & 0x3F)));
      out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
      out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
    }
  }
}

// Runs of entries whose keys tie in their first 8·depth bytes, put in full
// key order. Entries of a run are in their original order (every radix sort
// here is stable), so equal keys keep it. A long run is radix-sorted again on
// the next 8 bytes of its keys (keys that share long beginnings, such as
// dates with times or paths, would otherwise all go to full comparisons);
// `spare` is scratch room as long as `e`.
void refineUtf8Ties(Entry* e, Entry* spare, std::size_t n, const Utf8Key* keys, std::uint64_t flip,
                    std::size_t depth) {
  constexpr std::size_t kRadixFrom = 64, kMaxDepth = 8;
  const std::size_t covered = 8 * depth;  // key bytes the entries' numbers have compared
  const auto less = [&](const Entry& a, const Entry& b) {
    const int c = compareUtf8AsUtf16(keys[a.at].view(), keys[b.at].view());
    return flip ? c > 0 : c < 0;
  };
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && e[j].key == e[i].key) ++j;
    Entry* const run = e + i;
    const std::size_t count = j - i;
    i = j;
    if (count < 2) continue;
    // Keys no longer than what was compared, all of one length, are equal.
    const std::size_t size = keys[run->at].size;
    const bool longer = std::any_of(run, run + count, [&](const Entry& x) { return keys[x.at].size > covered; });
    if (!longer && std::all_of(run, run + count, [&](const Entry& x) { return keys[x.at].size == size; }))
      continue;
    if (std::is_sorted(run, run + count, less)) continue;
    if (!longer || count < kRadixFrom || depth >= kMaxDepth) {
      std::stable_sort(run, run + count, less);
      continue;
    }
    for (Entry* x = run; x != run + count; ++x) {
      const ByteView key = keys[x->at].view();
      x->key = utf8Prefix(key.subspan(std::min(key.size(), covered))) ^ flip;
    }
    Entry* const done = radixSort(run, spare + (run - e), count);
    if (done != run) std::copy(done, done + count, run);
    refineUtf8Ties(run, spare + (run - e), count, keys, flip, depth + 1);
  }
}

bool sortUtf8(const CsvDocument& doc, std::size_t col, std::size_t head, std::size_t n, bool desc,
              Entry* e, Entry*& sorted, Entry* tmp) {
  Scratch<Utf8Key> keyMem(n);
  if (!keyMem.ok()) return false;
  Utf8Key* keys = keyMem.data();
  const ByteView body = doc.body();
  // Cells that are decoded (escaped quotes, ill-formed bytes) go to the arena
  // as UTF-8; their keys point there once it has stopped growing.
  Bytes arena;
  std::vector<std::pair<std::uint32_t, std::size_t>> inArena;  // (key, arena offset)
  std::u16string text;
  const std::uint64_t flip = desc ? ~std::uint64_t(0) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<CellSpan> span = doc.idx.span(head + i, col);
    if (!span) {
      keys[i] = Utf8Key{body.data(), 0};
      e[i] = Entry{flip, std::uint32_t(i)};
      continue;
    }
    const ByteView content = body.subspan(span->cStart, span->cEnd - span->cStart);
    const bool escaped = span->quoted && std::memchr(content.data(), '"', content.size());
    if (!escaped && isWellFormedUtf8(content)) {
      keys[i] = Utf8Key{content.data(), content.size()};
      e[i] = Entry{utf8Prefix(content) ^ flip, std::uint32_t(i)};
      continue;
    }
    text.clear();
    doc.appendCellText(head + i, col, text);
    const std::size_t from = arena.size();
    appendUtf8(text, arena);
    keys[i] = Utf8Key{nullptr, arena.size() - from};
    e[i] = Entry{utf8Prefix(ByteView(arena).subspan(from)) ^ flip, std::uint32_t(i)};
    inArena.emplace_back(std::uint32_t(i), from);
  }
  for (const auto& [i, from] : inArena) keys[i].data = arena.data() + from;
  sorted = radixSort(e, tmp, n);
  refineUtf8Ties(sorted, sorted == e ? tmp : e, n, keys, flip, 1);
  return true;
}

// Any other document (or one with edits in its overlay): keys decoded to
// UTF-16, in one buffer.
void sortUtf16(const CsvDocument& doc, std::size_t col, std::size_t head, std::size_t n, bool desc, Entry* e,
               Entry*& sorted, Entry* tmp) {
  std::u16string texts;
  std::vector<std::size_t> ends(n);  // key i is texts[ends[i-1], ends[i])
  // A key has at most one code unit per byte of its row: room for all of them
  // up front costs nothing until written, and spares copying as the buffer grows.
  if (doc.edits.empty()) texts.reserve(doc.rowStart(head + n) - doc.rowStart(head));
  for (std::size_t i = 0; i < n; ++i) {
    doc.appendGet(head + i, col, texts);
    ends[i] = texts.size();
  }
  const auto key = [&](std::uint32_t i) {
    const std::size_t from = i ? ends[i - 1] : 0;
    return std::u16string_view(texts).substr(from, ends[i] - from);
  };
  const std::uint64_t flip = desc ? ~std::uint64_t(0) : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::u16string_view k = key(std::uint32_t(i));
    std::uint64_t prefix = 0;
    for (std::size_t u = 0; u < 4; ++u) prefix = prefix << 16 | (u < k.size() ? k[u] : 0);
    e[i] = Entry{prefix ^ flip, std::uint32_t(i)};
  }
  sorted = radixSort(e, tmp, n);
  const auto decided = [&](const Entry* from, const Entry* to) {
    const std::size_t size = key(from->at).size();
    if (size > 4) return false;
    return std::all_of(from, to, [&](const Entry& x) { return key(x.at).size() == size; });
  };
  if (desc)
    sortTies(sorted, n, decided, [&](const Entry& a, const Entry& b) { return key(b.at) < key(a.at); });
  else
    sortTies(sorted, n, decided, [&](const Entry& a, const Entry& b) { return key(a.at) < key(b.at); });
}

// A number as an unsigned key in the same order. -0 and +0 are one key, as
// they compare equal; leadingNumber never gives NaN.
std::uint64_t numberKey(double d) {
  if (d == 0) d = 0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits >> 63 ? ~bits : bits | std::uint64_t(1) << 63;
}

void sortNumbers(const CsvDocument& doc, std::size_t col, std::size_t head, std::size_t n, bool desc, Entry* e,
                 Entry*& sorted, Entry* tmp) {
  const std::uint64_t flip = desc ? ~std::uint64_t(0) : 0;
  std::u16string cell;
  for (std::size_t i = 0; i < n; ++i) {
    cell.clear();
    doc.appendGet(head + i, col, cell);
    // Text without a number sorts as the largest finite number.
    const double number = leadingNumber(cell).value_or(1.7976931348623157e308);
    e[i] = Entry{numberKey(number) ^ flip, std::uint32_t(i)};
  }
  sorted = radixSort(e, tmp, n);
}

}  // namespace

bool isWellFormedUtf8(ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i - 1 < need || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= need; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += need + 1;
  }
  return true;
}

int compareUtf8AsUtf16(ByteView a, ByteView b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        i += std::size_t(std::countr_zero(x ^ y) / 8);
        return utf16OrderByte(a[i]) < utf16OrderByte(b[i]) ? -1 : 1;
      }
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return utf16OrderByte(a[i]) < utf16OrderByte(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::optional<std::vector<std::uint32_t>> sortedRowOrder(const CsvDocument& doc, std::size_t col,
                                                         std::size_t head, std::size_t end, bool numeric,
                                                         bool desc) {
  const std::size_t n = end > head ? end - head : 0;
  Scratch<Entry> entries(n), spare(n);
  if (!entries.ok() || !spare.ok()) return std::nullopt;
  Entry* sorted = nullptr;
  if (numeric) {
    sortNumbers(doc, col, head, n, desc, entries.data(), sorted, spare.data());
  } else if (doc.decoder == Encoding::Utf8 && doc.edits.empty()) {
    if (!sortUtf8(doc, col, head, n, desc, entries.data(), sorted, spare.data())) return std::nullopt;
  } else {
    sortUtf16(doc, col, head, n, desc, entries.data(), sorted, spare.data());
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = sorted[i].at;
  return order;
}

}  // namespace qv
