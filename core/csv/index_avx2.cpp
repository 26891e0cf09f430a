// The scanner for x86-64 machines with AVX2: two 32-byte compares per mask and
// a carry-less multiply for the prefix XOR. Compiled for that target whatever
// the rest of the build uses; it only runs where the processor says it can.
#if defined(__x86_64__)
// Everything shared with other translation units is included before the target
// switch, so that no inline function of it is compiled for AVX2 here and then
// chosen by the linker for code that runs anywhere.
#include <immintrin.h>

#include <cstring>

#include "csv/csv_index.h"
#include "csv/u32_array.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,pclmul,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,pclmul,bmi,bmi2,popcnt")
#endif
#include "csv/index_scan.h"

namespace qv {
namespace {

struct Avx2Isa {
  __m256i quote, delim, cr, lf;
  explicit Avx2Isa(std::uint8_t d)
      : quote(_mm256_set1_epi8('"')),
        delim(_mm256_set1_epi8(static_cast<char>(d))),
        cr(_mm256_set1_epi8('\r')),
        lf(_mm256_set1_epi8('\n')) {}

  static std::uint64_t bits(__m256i lo, __m256i hi, __m256i pattern) {
    const auto l = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, pattern)));
    const auto h = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, pattern)));
    return l | (static_cast<std::uint64_t>(h) << 32);
  }
  BlockMasks classify(const std::uint8_t* block) const {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    return BlockMasks{bits(lo, hi, quote), bits(lo, hi, delim), bits(lo, hi, cr), bits(lo, hi, lf)};
  }
  // Bytes from `from` to from + span: as unsigned differences, at most span.
  static std::uint64_t inRange(__m256i lo, __m256i hi, char from, char span) {
    const __m256i f = _mm256_set1_epi8(from), s = _mm256_set1_epi8(span);
    const __m256i l = _mm256_sub_epi8(lo, f), h = _mm256_sub_epi8(hi, f);
    const auto lm = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(l, s), l)));
    const auto hm = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(h, s), h)));
    return lm | (static_cast<std::uint64_t>(hm) << 32);
  }
  std::uint64_t leads(const std::uint8_t* block) const {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    return inRange(lo, hi, char(0x81), 0x9F - 0x81) | inRange(lo, hi, char(0xE0), 0xFC - 0xE0);
  }
  static int trailingZeros(std::uint64_t x) { return static_cast<int>(_tzcnt_u64(x)); }
  static int popcount(std::uint64_t x) { return static_cast<int>(_mm_popcnt_u64(x)); }
  static std::uint64_t lowBits(std::uint64_t x, int n) { return _bzhi_u64(x, static_cast<unsigned>(n)); }
  static void writeStarts(std::uint32_t* out, std::uint64_t events, std::uint32_t after) {
    writeStartsByBits<Avx2Isa>(out, events, after);
  }
  static std::uint64_t prefixXor(std::uint64_t x) {
    const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i v = _mm_set_epi64x(0, static_cast<long long>(x));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(v, all, 0)));
  }
};

}  // namespace

bool scanAvx2(IndexBuilder& builder, const IndexSplit& split) {
  return scanBlocks<Avx2Isa>(builder, split);
}

}  // namespace qv

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
