// The scanner for WebAssembly with SIMD128: four 16-byte compares per mask.
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "csv/index_scan.h"

namespace qv {
namespace {

// Gives scanBlocks its block classification and lead-byte test from 128-bit compares, with the
// other bit operations inherited from PlainBitOps; the four patterns are splatted once at
// construction and reused by classify.
struct Simd128Isa : PlainBitOps<Simd128Isa> {
  v128_t quote, delim, cr, lf;
  explicit Simd128Isa(std::uint8_t d)
      : quote(wasm_i8x16_splat('"')),
        delim(wasm_i8x16_splat(static_cast<std::int8_t>(d))),
        cr(wasm_i8x16_splat('\r')),
        lf(wasm_i8x16_splat('\n')) {}

  // Vector i fills result bits 16i to 16i+15, so a match at byte 5 of v[2] sets bit 37.
  static std::uint64_t bits(const v128_t (&v)[4], v128_t pattern) {
    std::uint64_t out = 0;
    // The mask is widened before shifting, since a 32-bit value cannot be shifted by 48.
    for (int i = 0; i < 4; ++i)
      out |= static_cast<std::uint64_t>(wasm_i8x16_bitmask(wasm_i8x16_eq(v[i], pattern))) << (16 * i);
    return out;
  }
  BlockMasks classify(const std::uint8_t* block) const {
    // Reads 64 bytes at any alignment; markBlock pads shorter tails first.
    const v128_t v[4] = {wasm_v128_load(block), wasm_v128_load(block + 16),
                         wasm_v128_load(block + 32), wasm_v128_load(block + 48)};
    return BlockMasks{bits(v, quote), bits(v, delim), bits(v, cr), bits(v, lf)};
  }
  std::uint64_t leads(const std::uint8_t* block) const {
    std::uint64_t out = 0;
    for (int i = 0; i < 4; ++i) {
      const v128_t v = wasm_v128_load(block + 16 * i);
      // The subtraction wraps, so one unsigned compare tests both ends: 0x9F gives 0x1E and
      // passes, 0x80 gives 0xFF and fails.
      const v128_t a = wasm_u8x16_le(wasm_i8x16_sub(v, wasm_i8x16_splat(std::int8_t(0x81))), wasm_i8x16_splat(0x9F - 0x81));
      const v128_t b = wasm_u8x16_le(wasm_i8x16_sub(v, wasm_i8x16_splat(std::int8_t(0xE0))), wasm_i8x16_splat(0xFC - 0xE0));
      out |= static_cast<std::uint64_t>(wasm_i8x16_bitmask(wasm_v128_or(a, b))) << (16 * i);
    }
    return out;
  }
};

}  // namespace

bool scanSimd128(IndexBuilder& builder, const IndexSplit& split) {
  return scanBlocks<Simd128Isa>(builder, split);
}

}  // namespace qv
#endif
