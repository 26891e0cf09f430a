#include "encoding/detect.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace qv {

namespace {

bool startsWith(ByteView b, std::initializer_list<std::uint8_t> prefix) {
  if (b.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (auto p : prefix)
    if (b[i++] != p) return false;
  return true;
}

[[maybe_unused]] bool looksLikeUtf8Scalar(ByteView b) {
  const std::size_t n = b.size();
  std::size_t p = 0;
  while (p < n) {
    // Skip ASCII eight bytes at a time; most files are mostly ASCII.
    while (p + 8 <= n) {
      std::uint64_t w = 0;
      for (int k = 0; k < 8; ++k) w |= std::uint64_t(b[p + k]) << (8 * k);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= n) break;
    const std::uint8_t lead = b[p];
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t cont;
    if (lead >= 0xC2 && lead <= 0xDF) cont = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) cont = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) cont = 3;
    else return false;
    if (p + cont >= n) return false;
    for (std::size_t k = 1; k <= cont; ++k)
      if ((b[p + k] & 0xC0) != 0x80) return false;
    p += cont + 1;
  }
  return true;
}

// The same answer 64 bytes at a time. Sequences that start at a lead byte
// are the only accepted non-ASCII bytes, so the bytes are accepted exactly
// when the continuation bytes (10xxxxxx) are the positions the lead bytes
// before them call for, no byte is C0, C1 or F5..FF, and no lead calls for
// a byte past the end. Each block gives bit masks of its byte classes (bit i
// for byte i); the calls of its last leads carry into the next block.
struct Classes {
  std::uint64_t high, lead, fromC2, three, four, fromF5;  // bytes >= 80, C0, C2, E0, F0, F5
};

// One block; `called` holds the positions of this block called for by the
// leads of the one before, and leaves with those of the next.
inline bool acceptClasses(const Classes& k, std::uint64_t& called) {
  const std::uint64_t bad = (k.lead & ~k.fromC2) | k.fromF5;
  const std::uint64_t here = (k.lead << 1) | (k.three << 2) | (k.four << 3) | called;
  called = (k.lead >> 63) | (k.three >> 62) | (k.four >> 61);
  return bad == 0 && here == (k.high & ~k.lead);
}

// The scan over whole blocks, the rest read as a block padded with ASCII (a
// lead calling for bytes past the end finds none). `block(at, called)` checks
// the 64 bytes at `at`. Always inlined, so that the scan takes on its
// caller's instruction set and `block` is inlined into it.
template <typename Block>
__attribute__((always_inline)) inline bool scanBlocks(ByteView b, Block block) {
  const std::size_t n = b.size();
  std::uint64_t called = 0;
  std::size_t p = 0;
  for (; p + 64 <= n; p += 64)
    if (!block(b.data() + p, called)) return false;
  if (p < n) {
    std::uint8_t rest[64] = {};
    std::memcpy(rest, b.data() + p, n - p);
    if (!block(rest, called)) return false;
  }
  return called == 0;
}

#if defined(__x86_64__)
struct Halves {
  __m256i lo, hi;
};

// Bit i set where byte i of the block is `bound` or more.
__attribute__((target("avx2"))) inline std::uint64_t atLeast(const Halves& b, std::uint8_t bound) {
  const __m256i k = _mm256_set1_epi8(static_cast<char>(bound));
  const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b.lo, k), b.lo)));
  const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b.hi, k), b.hi)));
  return lo | (std::uint64_t(hi) << 32);
}

__attribute__((target("avx2"))) inline bool acceptBlockAvx2(const std::uint8_t* at, std::uint64_t& called) {
  const Halves b{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32))};
  const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(b.lo)) |
                             (std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(b.hi))) << 32);
  if (high == 0) return called == 0;
  return acceptClasses({high, atLeast(b, 0xC0), atLeast(b, 0xC2), atLeast(b, 0xE0), atLeast(b, 0xF0), atLeast(b, 0xF5)},
                       called);
}

__attribute__((target("avx2"))) bool looksLikeUtf8Avx2(ByteView b) {
  return scanBlocks(b, [](const std::uint8_t* at, std::uint64_t& called)
                           __attribute__((target("avx2"))) { return acceptBlockAvx2(at, called); });
}
#endif

#if defined(__wasm_simd128__)
struct Quarters {
  v128_t v[4];
};

inline std::uint64_t atLeast(const Quarters& b, std::uint8_t bound) {
  const v128_t k = wasm_u8x16_splat(bound);
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= std::uint64_t(static_cast<std::uint16_t>(wasm_i8x16_bitmask(wasm_u8x16_ge(b.v[i], k)))) << (16 * i);
  return bits;
}

inline bool acceptBlockSimd128(const std::uint8_t* at, std::uint64_t& called) {
  const Quarters b{{wasm_v128_load(at), wasm_v128_load(at + 16), wasm_v128_load(at + 32), wasm_v128_load(at + 48)}};
  const v128_t any = wasm_v128_or(wasm_v128_or(b.v[0], b.v[1]), wasm_v128_or(b.v[2], b.v[3]));
  if (!wasm_i8x16_bitmask(any)) return called == 0;
  std::uint64_t high = 0;
  for (int i = 0; i < 4; ++i) high |= std::uint64_t(static_cast<std::uint16_t>(wasm_i8x16_bitmask(b.v[i]))) << (16 * i);
  return acceptClasses({high, atLeast(b, 0xC0), atLeast(b, 0xC2), atLeast(b, 0xE0), atLeast(b, 0xF0), atLeast(b, 0xF5)},
                       called);
}
#endif

}  // namespace

bool looksLikeUtf8(ByteView b) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return looksLikeUtf8Avx2(b);
#endif
#if defined(__wasm_simd128__)
  return scanBlocks(b, acceptBlockSimd128);
#else
  return looksLikeUtf8Scalar(b);
#endif
}

EncodingInfo detectEncoding(ByteView b) {
  if (startsWith(b, {0xEF, 0xBB, 0xBF})) return {"utf-8", 3, "UTF-8 BOM"};
  if (startsWith(b, {0xFF, 0xFE})) return {"utf-16le", 2, "UTF-16LE"};
  if (startsWith(b, {0xFE, 0xFF})) return {"utf-16be", 2, "UTF-16BE"};
  if (!looksLikeUtf8(b)) return {"shift-jis", 0, "Shift_JIS(推定)"};
  return {"utf-8", 0, "UTF-8"};
}

EncodingInfo withManualEncoding(const EncodingInfo& detected, const std::string& label) {
  return {label, detected.bom, label + "(手動)"};
}

}  // namespace qv
