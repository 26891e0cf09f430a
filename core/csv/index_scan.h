#pragma once
// The fast scanner behind tryIndexCsv, shared by its instruction-set variants.
//
// The body is read in blocks of 64 bytes, in two stages:
//  1. marking: a variant classifies a block into four bit masks (quote,
//     delimiter, CR, LF) and computes a prefix XOR; the rest is plain 64-bit
//     arithmetic:
//       inside  = prefix XOR of the quote bits (bit set: inside a quoted field);
//       a quote that turns "inside" on opens, one that turns it off closes;
//       delimiters and line breaks outside quotes end fields and rows.
//     The result is two masks per block: the bytes behind which a field
//     starts, and the bytes that end a row. Counting their bits gives, for
//     every block, how many fields and rows come before it.
//  2. writing: the positions of those bits are written to the index arrays.
//     A piece of the body whose counts are known can be written by any
//     thread, in any order (see scanPieces).
//
// The bit reading agrees with the one-byte-at-a-time rules as long as every
// opening quote stands at the start of a field (or right after a closing quote,
// which makes the pair an escaped quote) and every closing quote is followed by
// a delimiter, a line break, another quote or the end. A block that breaks
// either condition (a quote inside an unquoted field, bytes after a closing
// quote) is marked by the byte-at-a-time reader, and the blocks after it go on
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
  // Only where the dialect pairs bytes: that byte, when it is a Shift_JIS lead
  // byte of an unquoted field still waiting for its second byte; else 0.
  std::uint64_t lead = 0;
  // Marking from equal carries marks the same.
  bool operator==(const ScanCarry&) const = default;
};

// What marking found in one piece of the body. Counts are of the index
// arrays: `k` field starts written, `r` rows closed.
struct PieceMarks {
  static constexpr std::size_t kMaxBytes = std::size_t(64) << 10;
  std::size_t from = 0, to = 0;  // the bytes; `from` is a multiple of 64
  std::size_t k0 = 0, r0 = 0;    // before the piece
  std::size_t k1 = 0, r1 = 0;    // after it
  std::uint64_t starts[kMaxBytes / 64];  // bit i of block b: a field starts behind byte from + 64b + i
  std::uint64_t breaks[kMaxBytes / 64];  // bit i of block b: byte from + 64b + i ends a row
};

class IndexBuilder;

// One instruction set's two stages. `write` with `exact` writes nothing
// outside the piece's own slots (another thread may be writing the next
// piece); without it, it may write up to 80 starts and 65 rows past them.
struct PieceScanner {
  bool (*mark)(IndexBuilder& builder, PieceMarks& piece, ScanCarry& carry);
  void (*write)(const PieceMarks& piece, std::uint32_t* starts, std::uint32_t* rowFirst,
                std::uint32_t* rowEnd);
  void (*writeExact)(const PieceMarks& piece, std::uint32_t* starts, std::uint32_t* rowFirst,
                     std::uint32_t* rowEnd);
  // The most fields of any of `rows` rows, from their first fields (rows + 1 of them).
  std::uint32_t (*widestRow)(const std::uint32_t* rowFirst, std::size_t rows);
};

// Builds a CsvIndex; the writing stage fills its arrays directly.
class IndexBuilder {
 public:
  // With `recycle`, builds in that index's memory (see tryIndexCsv).
  IndexBuilder(ByteView body, Dialect dialect, CsvIndex* recycle = nullptr);
  // Sets up the first row with room for a guessed size or, when `bounded` or
  // where room costs only address space (U32Array::mapsLarge), with room for
  // every field and row the body could hold: the arrays then never move while
  // they are written. False when out of memory.
  bool begin(bool bounded = false);
  // Marks the block [from, to) one byte at a time, going on from the carry
  // and leaving it as it stands at `to`; `k` fields start before it. When
  // memory runs out, outOfMemory() says so afterwards.
  struct Marks {
    std::uint64_t starts, breaks;
  };
  Marks scalarMarks(std::size_t from, std::size_t to, ScanCarry& carry, std::size_t k);
  bool outOfMemory() const { return outOfMemory_; }
  // The exceptions recorded so far (bytes after a closing quote).
  std::size_t contentEndCount() const { return index_.contentEnds_.size(); }
  // Appends exceptions [from, to) another builder recorded over a later part
  // of the same body, its field numbers moved by `fieldShift` (modulo 2^32).
  // False when out of memory.
  bool appendContentEnds(const IndexBuilder& other, std::size_t from, std::size_t to,
                         std::uint32_t fieldShift);
  // Closes the last row and settles the derived fields; `widestClosed` is
  // the most fields of any row closed before (the writers count them while
  // the rows are in their caches). False when out of memory.
  bool finish(const ScanCarry& carry, std::uint32_t widestClosed);
  CsvIndex take() { return std::move(index_); }

  const std::uint8_t* data;
  std::size_t n;
  std::uint8_t delim;
  Dialect dialect;
  // Where the dialect pairs bytes, bit L: the lead byte L and the delimiter
  // read as one character.
  std::uint64_t pairsWith[4] = {0, 0, 0, 0};
  U32Array& starts;
  U32Array& rowFirst;
  U32Array& rowEnd;

 private:
  template <bool Pairs>
  Marks marksOf(std::size_t from, std::size_t to, ScanCarry& carry, std::size_t k);
  bool noteContentEnd(std::size_t field, std::uint32_t cEnd);
  CsvIndex index_;
  bool outOfMemory_ = false;
};

// Runs both stages over the whole body, on one thread or, for a large body
// where the arrays can be sized up front, on two. False when out of memory.
bool scanPieces(IndexBuilder& builder, const PieceScanner& scanner, const IndexSplit& split);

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

// The same, writing exactly one slot per set bit.
template <class Isa>
QV_INLINE void writeStartsExactly(std::uint32_t* out, std::uint64_t events, std::uint32_t after) {
  for (; events; events &= events - 1) *out++ = after + static_cast<std::uint32_t>(Isa::trailingZeros(events));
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
// slots past out whatever the count; uint64_t leads(const uint8_t* block64)
// const: the Shift_JIS lead bytes (81-9F, E0-FC), used only where a dialect
// pairs bytes.

// Shift_JIS pairing by bits. `leads`: the block's lead bytes (81-9F, E0-FC).
// In a run of them the first is a lead, the next its second byte, and so on;
// a run's first byte is a second byte itself when the byte before the run
// was a lead waiting for one (`runsOdd` on the way in). Returns the bytes
// that are not leads and come right after a lead waiting for its second byte
// (after a run of odd length, counted from where it starts being read), and
// sets `runsOdd` to whether the block's last byte is such a lead. The run
// lengths come from adding each run's first bit to the run: the carry ends
// one past the run.
QV_INLINE std::uint64_t secondBytes(std::uint64_t leads, std::uint64_t& runsOdd) {
  constexpr std::uint64_t even = 0x5555555555555555ull, odd = ~even;
  const std::uint64_t firsts = leads & ~(leads << 1);
  // A run that starts at bit 0 behind a waiting lead is read as if it started
  // one byte earlier.
  const std::uint64_t evenFirst = even ^ runsOdd;
  const std::uint64_t evenEnds = (leads + (firsts & evenFirst)) & ~leads;
  std::uint64_t oddCarries;
  const bool out = __builtin_add_overflow(leads, firsts & ~evenFirst, &oddCarries);
  const std::uint64_t oddEnds = (oddCarries | runsOdd) & ~leads;
  runsOdd = out;
  return (evenEnds & odd) | (oddEnds & even);
}

// One block of stage 1 as the bit reading sees it: its start and break masks,
// and the carry moved past it. The carry is `inside` and `prev`, whose bits
// 0, 1 and 2 are ScanCarry's prevS, prevClose and prevCR. `Full`: 64 bytes,
// and the byte after them exists. False, with nothing changed, when the block
// needs the byte-at-a-time reader.
template <class Isa, bool Full, bool Pairs = false>
QV_INLINE bool markBlock(const std::uint8_t* block, const std::uint8_t* end, const Isa& isa,
                         std::size_t len, std::uint64_t& cInside, std::uint64_t& prev,
                         std::uint64_t& startEvents, std::uint64_t& breaks, std::uint64_t* lead = nullptr,
                         const std::uint64_t* pairsWith = nullptr) {
  alignas(64) std::uint8_t pad[64];
  const std::uint8_t* const next = block + 64;
  if (!Full && len < 64) {
    std::memcpy(pad, block, len);
    std::memset(pad + len, 0, 64 - len);
    block = pad;
  }
  BlockMasks m = isa.classify(block);
  const std::uint64_t valid = Full || len == 64 ? ~0ull : (1ull << len) - 1;
  if (!Full) {
    m.quote &= valid;
    m.delim &= valid;
    m.cr &= valid;
    m.lf &= valid;
  }
  std::uint64_t leadAfter = 0;
  if constexpr (Pairs) {
    // Delimiter bytes that are the second byte of a character end nothing.
    std::uint64_t runsOdd = *lead != 0;
    std::uint64_t paired = m.delim & secondBytes(isa.leads(block) & valid, runsOdd);
    for (std::uint64_t x = paired; x; x &= x - 1) {
      const int i = Isa::trailingZeros(x);
      const std::uint64_t l = i ? block[i - 1] : *lead;
      if (!(pairsWith[l >> 6] >> (l & 63) & 1)) paired &= ~(1ull << i);  // no character: read again
    }
    m.delim &= ~paired;
    leadAfter = runsOdd ? block[63] : 0;
  }

  const std::uint64_t inside = Isa::prefixXor(m.quote) ^ cInside;
  const std::uint64_t open = m.quote & inside;
  const std::uint64_t close = m.quote & ~inside;
  const std::uint64_t delimOut = m.delim & ~inside;
  const std::uint64_t crOut = m.cr & ~inside;
  const std::uint64_t lfOut = m.lf & ~inside;
  const std::uint64_t structural = delimOut | crOut | lfOut;
  const std::uint64_t sPrev = (structural << 1) | (prev & 1);
  const std::uint64_t closePrev = (close << 1) | ((prev >> 1) & 1);
  const std::uint64_t bad =
      (open & ~(sPrev | closePrev)) | (closePrev & ~(structural | m.quote) & valid);
  if (bad) return false;

  const std::uint64_t lfAfterCr = lfOut & ((crOut << 1) | (prev >> 2));
  breaks = crOut | (lfOut & ~lfAfterCr);
  const bool nextIsLf = Full ? *next == '\n' : next < end && *next == '\n';
  const std::uint64_t crOfCrlf = crOut & ((m.lf >> 1) | (std::uint64_t(nextIsLf) << 63));
  // Each delimiter and line break starts a field right behind it; for CR LF
  // the LF is the one that does.
  startEvents = delimOut | lfOut | (crOut & ~crOfCrlf);
  cInside = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
  prev = (structural >> 63) | ((close >> 63) << 1) | ((crOut >> 63) << 2);
  // A lead is carried only where it is one: outside quotes.
  if constexpr (Pairs) *lead = cInside ? 0 : leadAfter;
  return true;
}

// Stage 1 over [piece.from, piece.to), going on from the carry and from
// piece.k0 and piece.r0; sets k1 and r1. The inner loop calls nothing and
// keeps its state in a few plain values, so that it all stays in registers;
// a block for the byte-at-a-time reader leaves it.
template <class Isa, bool Pairs>
bool markPiece(IndexBuilder& b, PieceMarks& piece, ScanCarry& carry) {
  const Isa isa(b.delim);
  const std::uint64_t pairsWith[4] = {b.pairsWith[0], b.pairsWith[1], b.pairsWith[2], b.pairsWith[3]};
  std::uint64_t lead = carry.lead;
  const std::uint8_t* const data = b.data;
  const std::uint8_t* const end = data + b.n;
  const std::uint8_t* const to = data + piece.to;
  // Whole blocks with a byte after them, then what is left of the body.
  const std::uint8_t* const fullEnd = to < end ? to : end - 1;
  std::uint64_t inside = carry.inside;
  std::uint64_t prev = carry.prevS | (carry.prevClose << 1) | (carry.prevCR << 2);
  std::uint64_t* startsOut = piece.starts;
  std::uint64_t* breaksOut = piece.breaks;
  std::size_t k = piece.k0, r = piece.r0;
  const std::uint8_t* p = data + piece.from;
  for (;;) {
    std::uint64_t ev, br;
    for (; p + 64 <= fullEnd; p += 64) {
      if (!markBlock<Isa, true, Pairs>(p, end, isa, 64, inside, prev, ev, br, &lead, pairsWith)) break;
      *startsOut++ = ev;
      *breaksOut++ = br;
      k += static_cast<std::size_t>(Isa::popcount(ev));
      r += static_cast<std::size_t>(Isa::popcount(br));
    }
    if (p >= to) break;
    const std::size_t len = to - p < 64 ? static_cast<std::size_t>(to - p) : 64;
    if (p + 64 > fullEnd && markBlock<Isa, false, Pairs>(p, end, isa, len, inside, prev, ev, br, &lead, pairsWith)) {
      // the last bytes of the body, read by bits
    } else {
      ScanCarry c{inside, prev & 1, (prev >> 1) & 1, prev >> 2, lead};
      const IndexBuilder::Marks marks = b.scalarMarks(static_cast<std::size_t>(p - data),
                                                      static_cast<std::size_t>(p - data) + len, c, k);
      if (b.outOfMemory()) return false;
      inside = c.inside;
      prev = c.prevS | (c.prevClose << 1) | (c.prevCR << 2);
      lead = c.lead;
      ev = marks.starts;
      br = marks.breaks;
    }
    *startsOut++ = ev;
    *breaksOut++ = br;
    k += static_cast<std::size_t>(Isa::popcount(ev));
    r += static_cast<std::size_t>(Isa::popcount(br));
    p += 64;
  }
  piece.k1 = k;
  piece.r1 = r;
  carry = ScanCarry{inside, prev & 1, (prev >> 1) & 1, prev >> 2, lead};
  return true;
}

// Stage 2: the positions of a marked piece, into the arrays. Rows are sparse:
// each break closes one and opens the next, whose first field is the next
// start at or after the break.
template <class Isa, bool Exact>
void writePiece(const PieceMarks& piece, std::uint32_t* starts, std::uint32_t* rowFirst,
                std::uint32_t* rowEnd) {
  std::size_t k = piece.k0, r = piece.r0;
  const std::size_t blocks = (piece.to - piece.from + 63) / 64;
  for (std::size_t i = 0; i < blocks; ++i) {
    const std::uint64_t events = piece.starts[i];
    std::uint64_t br = piece.breaks[i];
    const auto base = static_cast<std::uint32_t>(piece.from + 64 * i);
    const std::size_t k0 = k;
    if (!Exact || (k + 80 <= piece.k1 && r < piece.r1)) {
      Isa::writeStarts(starts + k, events, base + 1);
      // Most blocks hold at most one break, so the first is written without a branch.
      int p = Isa::trailingZeros(br);
      rowEnd[r] = base + static_cast<std::uint32_t>(p);
      rowFirst[r + 1] = static_cast<std::uint32_t>(k0 + Isa::popcount(Isa::lowBits(events, p)));
      r += br != 0;
      br &= br - 1;
    } else {
      writeStartsExactly<Isa>(starts + k, events, base + 1);
    }
    for (; br; br &= br - 1) {
      const int p = Isa::trailingZeros(br);
      rowEnd[r] = base + static_cast<std::uint32_t>(p);
      ++r;
      rowFirst[r] = static_cast<std::uint32_t>(k0 + Isa::popcount(Isa::lowBits(events, p)));
    }
    k += static_cast<std::size_t>(Isa::popcount(events));
  }
}

// A plain loop, which the compiler turns into this instruction set's vectors
// (several times faster than the baseline's scalar one). No library call: a
// variant must not lend its instructions to code the others share.
template <class Isa>
std::uint32_t widestRow(const std::uint32_t* rowFirst, std::size_t rows) {
  std::uint32_t widest = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint32_t fields = rowFirst[r + 1] - rowFirst[r];
    widest = fields > widest ? fields : widest;
  }
  return widest;
}

template <class Isa>
bool scanBlocks(IndexBuilder& builder, const IndexSplit& split) {
  static constexpr PieceScanner scanner{&markPiece<Isa, false>, &writePiece<Isa, false>, &writePiece<Isa, true>,
                                        &widestRow<Isa>};
  static constexpr PieceScanner pairing{&markPiece<Isa, true>, &writePiece<Isa, false>, &writePiece<Isa, true>,
                                        &widestRow<Isa>};
  return scanPieces(builder, builder.dialect.pairs() ? pairing : scanner, split);
}

}  // namespace
}  // namespace qv

namespace qv {
// One per instruction set; each lives in its own translation unit.
bool scanPortable(IndexBuilder& builder, const IndexSplit& split);
#if defined(__x86_64__)
bool scanAvx2(IndexBuilder& builder, const IndexSplit& split);
bool scanAvx512(IndexBuilder& builder, const IndexSplit& split);
bool scanAvx512Vbmi2(IndexBuilder& builder, const IndexSplit& split);
#endif
#if defined(__wasm_simd128__)
bool scanSimd128(IndexBuilder& builder, const IndexSplit& split);
#endif
}  // namespace qv
