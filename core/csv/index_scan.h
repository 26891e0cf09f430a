#pragma once
// The fast scanner behind tryIndexCsv, shared by its instruction-set variants.
//
// The body is read in blocks of 64 bytes. A variant only has to classify a
// block into four bit masks (quote, delimiter, CR, LF) and to compute a prefix
// XOR; the rest is plain 64-bit arithmetic:
//   inside  = prefix XOR of the quote bits (bit set: inside a quoted field);
//   a quote that turns "inside" on opens, one that turns it off closes;
//   delimiters and line breaks outside quotes end fields and rows.
// That reading agrees with the one-byte-at-a-time rules as long as every
// opening quote stands at the start of a field (or right after a closing quote,
// which makes the pair an escaped quote) and every closing quote is followed by
// a delimiter, a line break, another quote or the end. A block that breaks
// either condition (a quote inside an unquoted field, bytes after a closing
// quote) is handed to the byte-at-a-time reader, and the blocks after it go on
// from the state that reader left.
//
// This header is included by one translation unit per instruction set, each
// compiled for its own target; its helpers have internal linkage so that the
// variants never share a compiled copy.
#include <cstring>

#include "csv/csv_index.h"

#if defined(__GNUC__)
#define QV_INLINE inline __attribute__((always_inline))
#else
#define QV_INLINE inline
#endif

namespace qv {

// What the scanner knows about the byte before the current block.
struct ScanCarry {
  std::uint64_t inside = 0;     // all ones: that byte is inside a quoted field
  std::uint64_t prevS = 1;      // 1: it ended a field or row (or there is none)
  std::uint64_t prevClose = 0;  // 1: it is a closing quote
  std::uint64_t prevCR = 0;     // 1: it is a CR that ended a row
};

// Builds a CsvIndex; the fast loop writes through its arrays directly.
class IndexBuilder {
 public:
  // With `recycle`, builds in that index's memory (see tryIndexCsv).
  IndexBuilder(ByteView body, std::uint8_t delim, CsvIndex* recycle = nullptr);
  // Sets up the first row; false when out of memory.
  bool begin();
  // Reads [from, to) one byte at a time, going on from the carry and leaving
  // it as it stands at `to`. False when out of memory.
  bool scalarBlock(std::size_t from, std::size_t to, ScanCarry& carry);
  // Closes the last row and settles the derived fields. False when out of memory.
  bool finish(const ScanCarry& carry);
  CsvIndex take() { return std::move(index_); }

  const std::uint8_t* data;
  std::size_t n;
  std::uint8_t delim;
  U32Array& starts;
  U32Array& rowFirst;
  U32Array& rowEnd;

 private:
  bool noteContentEnd(std::uint32_t cEnd);
  CsvIndex index_;
};

namespace {

struct BlockMasks {
  std::uint64_t quote, delim, cr, lf;
};

// Writes the starts one set bit at a time, eight per round without looking at
// the count: one branch per eight fields instead of a mispredicted loop exit
// per block. Slots past the count are overwritten later.
template <class Isa>
QV_INLINE void writeStartsByBits(std::uint32_t* out, std::uint64_t events, std::uint32_t after) {
  const int count = Isa::popcount(events);
  for (int i = 0; i < count; i += 8) {
    for (int j = 0; j < 8; ++j) {
      out[i + j] = after + static_cast<std::uint32_t>(Isa::trailingZeros(events));
      events &= events - 1;
    }
  }
}

// The bit operations of a scanner without special instructions for them;
// scanners derive from it as PlainBitOps<TheirIsa>.
template <class Isa>
struct PlainBitOps {
  static int trailingZeros(std::uint64_t x) { return x ? __builtin_ctzll(x) : 64; }
  static int popcount(std::uint64_t x) { return __builtin_popcountll(x); }
  static std::uint64_t lowBits(std::uint64_t x, int n) { return n >= 64 ? x : x & ((1ull << n) - 1); }
  static void writeStarts(std::uint32_t* out, std::uint64_t events, std::uint32_t after) {
    writeStartsByBits<Isa>(out, events, after);
  }
  // Bit i of the result is the XOR of bits 0..i of x.
  static std::uint64_t prefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
  }
};

// Isa provides: explicit Isa(uint8_t delim); BlockMasks classify(const uint8_t*
// block64) const; static uint64_t prefixXor(uint64_t); static int
// trailingZeros(uint64_t), which gives 64 for 0; static int popcount(uint64_t);
// static uint64_t lowBits(uint64_t x, int n): the n low bits of x, all for 64;
// static void writeStarts(uint32_t* out, uint64_t events, uint32_t after):
// after + i for each set bit i, in order, to out; it may write up to 80
// slots past out whatever the count (the array keeps that room).
template <class Isa>
QV_INLINE bool scanBlocks(IndexBuilder& b) {
  const std::uint8_t* const data = b.data;
  const std::size_t n = b.n;
  const Isa isa(b.delim);
  ScanCarry carry;
  alignas(64) std::uint8_t pad[64];

  std::uint32_t* starts = b.starts.data();
  std::size_t k = b.starts.size();
  std::size_t startsRoom = b.starts.capacity();
  std::uint32_t* rowFirst = b.rowFirst.data();
  std::uint32_t* rowEnd = b.rowEnd.data();
  std::size_t r = b.rowEnd.size();  // rows closed so far; rowFirst holds r + 1
  std::size_t rowsRoom = b.rowEnd.capacity() < b.rowFirst.capacity() ? b.rowEnd.capacity()
                                                                       : b.rowFirst.capacity();
  const auto sync = [&] {
    b.starts.setSize(k);
    b.rowFirst.setSize(r + 1);
    b.rowEnd.setSize(r);
  };
  const auto reload = [&] {
    starts = b.starts.data();
    k = b.starts.size();
    startsRoom = b.starts.capacity();
    rowFirst = b.rowFirst.data();
    rowEnd = b.rowEnd.data();
    r = b.rowEnd.size();
    rowsRoom = b.rowEnd.capacity() < b.rowFirst.capacity() ? b.rowEnd.capacity()
                                                           : b.rowFirst.capacity();
  };

  for (std::size_t base = 0; base < n; base += 64) {
    const std::size_t len = n - base < 64 ? n - base : 64;
    const std::uint8_t* block = data + base;
    if (len < 64) {
      std::memcpy(pad, block, len);
      std::memset(pad + len, 0, 64 - len);
      block = pad;
    }
    BlockMasks m = isa.classify(block);
    const std::uint64_t valid = len == 64 ? ~0ull : (1ull << len) - 1;
    if (len < 64) {
      m.quote &= valid;
      m.delim &= valid;
      m.cr &= valid;
      m.lf &= valid;
    }
    if (k + 80 > startsRoom || r + 65 > rowsRoom) {
      sync();
      if (!b.starts.ensureSpare(80) || !b.rowFirst.ensureSpare(65) || !b.rowEnd.ensureSpare(65))
        return false;
      reload();
    }

    const std::uint64_t inside = Isa::prefixXor(m.quote) ^ carry.inside;
    const std::uint64_t open = m.quote & inside;
    const std::uint64_t close = m.quote & ~inside;
    const std::uint64_t delimOut = m.delim & ~inside;
    const std::uint64_t crOut = m.cr & ~inside;
    const std::uint64_t lfOut = m.lf & ~inside;
    const std::uint64_t structural = delimOut | crOut | lfOut;
    const std::uint64_t sPrev = (structural << 1) | carry.prevS;
    const std::uint64_t closePrev = (close << 1) | carry.prevClose;
    const std::uint64_t bad =
        (open & ~(sPrev | closePrev)) | (closePrev & ~(structural | m.quote) & valid);
    if (bad) {
      sync();
      if (!b.scalarBlock(base, base + len, carry)) return false;
      reload();
      continue;
    }

    const std::uint64_t lfAfterCr = lfOut & ((crOut << 1) | carry.prevCR);
    const std::uint64_t breaks = crOut | (lfOut & ~lfAfterCr);
    const std::uint64_t nextIsLf = (base + 64 < n && data[base + 64] == '\n') ? 1 : 0;
    const std::uint64_t crOfCrlf = crOut & ((m.lf >> 1) | (nextIsLf << 63));
    // Each delimiter and line break starts a field right behind it; for CR LF
    // the LF is the one that does.
    const std::uint64_t startEvents = delimOut | lfOut | (crOut & ~crOfCrlf);

    const std::size_t k0 = k;
    const auto after = static_cast<std::uint32_t>(base) + 1;
    Isa::writeStarts(starts + k, startEvents, after);
    k += static_cast<std::size_t>(Isa::popcount(startEvents));
    // Rows are sparse: each break closes one and opens the next, whose first
    // field is the next start event at or after the break. Most blocks hold
    // at most one break, so the first is written without a branch.
    {
      std::uint64_t br = breaks;
      int p = Isa::trailingZeros(br);
      rowEnd[r] = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(p);
      rowFirst[r + 1] = static_cast<std::uint32_t>(k0 + Isa::popcount(Isa::lowBits(startEvents, p)));
      r += br != 0;
      br &= br - 1;
      for (; br; br &= br - 1) {
        p = Isa::trailingZeros(br);
        rowEnd[r] = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(p);
        ++r;
        rowFirst[r] = static_cast<std::uint32_t>(k0 + Isa::popcount(Isa::lowBits(startEvents, p)));
      }
    }

    carry.inside = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    carry.prevS = structural >> 63;
    carry.prevClose = close >> 63;
    carry.prevCR = crOut >> 63;
  }
  sync();
  return b.finish(carry);
}

}  // namespace
}  // namespace qv

namespace qv {
// One per instruction set; each lives in its own translation unit.
bool scanPortable(IndexBuilder& builder);
#if defined(__x86_64__)
bool scanAvx2(IndexBuilder& builder);
bool scanAvx512(IndexBuilder& builder);
#endif
#if defined(__wasm_simd128__)
bool scanSimd128(IndexBuilder& builder);
#endif
}  // namespace qv
