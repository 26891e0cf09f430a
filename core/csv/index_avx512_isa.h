#pragma once
// The AVX-512 (F and BW) block operations, shared by the AVX-512 scanners.
// Included by their translation units after they switch the target on.
#include <immintrin.h>

#include "csv/index_scan.h"

namespace qv {
namespace {

struct Avx512Isa {
  __m512i quote, delim, cr, lf;
  explicit Avx512Isa(std::uint8_t d)
      : quote(_mm512_set1_epi8('"')),
        delim(_mm512_set1_epi8(static_cast<char>(d))),
        cr(_mm512_set1_epi8('\r')),
        lf(_mm512_set1_epi8('\n')) {
    // Opaque to the optimiser, which would otherwise broadcast the constant
    // ones anew in every round of the block loop.
    asm("" : "+v"(quote), "+v"(cr), "+v"(lf));
  }

  BlockMasks classify(const std::uint8_t* block) const {
    const __m512i v = _mm512_loadu_si512(block);
    return BlockMasks{_mm512_cmpeq_epi8_mask(v, quote), _mm512_cmpeq_epi8_mask(v, delim),
                      _mm512_cmpeq_epi8_mask(v, cr), _mm512_cmpeq_epi8_mask(v, lf)};
  }
  std::uint64_t leads(const std::uint8_t* block) const {
    const __m512i v = _mm512_loadu_si512(block);
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(char(0x81))), _mm512_set1_epi8(0x9F - 0x81)) |
           _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(char(0xE0))), _mm512_set1_epi8(0xFC - 0xE0));
  }
  static int trailingZeros(std::uint64_t x) { return static_cast<int>(_tzcnt_u64(x)); }
  static int popcount(std::uint64_t x) { return static_cast<int>(_mm_popcnt_u64(x)); }
  static std::uint64_t lowBits(std::uint64_t x, int n) { return _bzhi_u64(x, static_cast<unsigned>(n)); }
  static void writeStarts(std::uint32_t* out, std::uint64_t events, std::uint32_t after) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i at = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int>(after)));
    const __m512i sixteen = _mm512_set1_epi32(16);
    for (int part = 0; part < 4; ++part) {
      const auto bits = static_cast<__mmask16>(events >> (16 * part));
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(bits, at));
      out += _mm_popcnt_u32(bits);
      at = _mm512_add_epi32(at, sixteen);
    }
  }
  static std::uint64_t prefixXor(std::uint64_t x) {
    const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i v = _mm_set_epi64x(0, static_cast<long long>(x));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(v, all, 0)));
  }
};

}  // namespace
}  // namespace qv
