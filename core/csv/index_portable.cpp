// The scanner for machines without a vector unit we use: each 8-byte word is
// compared with the four bytes of interest at once (SWAR).
#include <cstring>

#include "csv/index_scan.h"

namespace qv {
namespace {

struct PortableIsa : PlainBitOps<PortableIsa> {
  std::uint64_t delimWord;
  explicit PortableIsa(std::uint8_t delim) : delimWord(splat(delim)) {}

  static constexpr std::uint64_t splat(std::uint8_t b) { return 0x0101010101010101ull * b; }
  // One bit per byte of the word that equals the pattern's byte, in byte order.
  static std::uint64_t matchBits(std::uint64_t word, std::uint64_t pattern) {
    const std::uint64_t x = word ^ pattern;
    const std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t zeroHigh = ~(((x & low7) + low7) | x | low7);  // 0x80 where x's byte is 0
    return ((zeroHigh >> 7) * 0x0102040810204080ull) >> 56;
  }
  BlockMasks classify(const std::uint8_t* block) const {
    BlockMasks m{0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
      std::uint64_t w;
      std::memcpy(&w, block + 8 * i, 8);
      if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) w = __builtin_bswap64(w);
      const int shift = 8 * i;
      m.quote |= matchBits(w, splat('"')) << shift;
      m.delim |= matchBits(w, delimWord) << shift;
      m.cr |= matchBits(w, splat('\r')) << shift;
      m.lf |= matchBits(w, splat('\n')) << shift;
    }
    return m;
  }
  std::uint64_t leads(const std::uint8_t* block) const {
    std::uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      const std::uint8_t b = block[i];
      m |= std::uint64_t((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << i;
    }
    return m;
  }
};

}  // namespace

bool scanPortable(IndexBuilder& builder, const IndexSplit& split) {
  return scanBlocks<PortableIsa>(builder, split);
}

}  // namespace qv
