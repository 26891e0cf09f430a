// The AVX-512 scanner for processors that also have VBMI2: the field starts of
// a block are written by compressing its byte positions with one instruction
// and widening the first sixteen (more only for blocks with more fields).
// Compiled for that target whatever the rest of the build uses; it only runs
// where the processor says it can.
#if defined(__x86_64__)
// Everything shared with other translation units is included before the target
// switch (see index_avx2.cpp).
#include <immintrin.h>

#include <cstring>

#include "csv/csv_index.h"
#include "csv/u32_array.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,pclmul,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,avx2,pclmul,bmi,bmi2,popcnt")
// GCC 12 takes the undefined inputs of its own widening and extracting
// intrinsics for uninitialised variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "csv/index_avx512_isa.h"

namespace qv {
namespace {

struct Avx512Vbmi2Isa : Avx512Isa {
  using Avx512Isa::Avx512Isa;
  static void writeStarts(std::uint32_t* out, std::uint64_t events, std::uint32_t after) {
    const __m512i bytes = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                          47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32,
                                          31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                          15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i packed = _mm512_maskz_compress_epi8(events, bytes);
    const __m512i base = _mm512_set1_epi32(static_cast<int>(after));
    const auto widen = [&](__m128i sixteen) {
      return _mm512_add_epi32(base, _mm512_cvtepu8_epi32(sixteen));
    };
    _mm512_storeu_si512(out, widen(_mm512_castsi512_si128(packed)));
    const int count = static_cast<int>(_mm_popcnt_u64(events));
    if (count <= 16) return;  // most blocks
    _mm512_storeu_si512(out + 16, widen(_mm512_extracti32x4_epi32(packed, 1)));
    if (count <= 32) return;
    _mm512_storeu_si512(out + 32, widen(_mm512_extracti32x4_epi32(packed, 2)));
    if (count <= 48) return;
    _mm512_storeu_si512(out + 48, widen(_mm512_extracti32x4_epi32(packed, 3)));
  }
};

}  // namespace

bool scanAvx512Vbmi2(IndexBuilder& builder, const IndexSplit& split) {
  return scanBlocks<Avx512Vbmi2Isa>(builder, split);
}

}  // namespace qv

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
