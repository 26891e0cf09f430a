// The scanner for x86-64 machines with AVX-512 (F and BW): one compare per
// mask straight into a mask register, and the field starts written by
// compressing a vector of positions, sixteen at a time, with no branch.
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
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx2,pclmul,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx2,pclmul,bmi,bmi2,popcnt")
#endif
#include "csv/index_avx512_isa.h"

namespace qv {

bool scanAvx512(IndexBuilder& builder, const IndexSplit& split) {
  return scanBlocks<Avx512Isa>(builder, split);
}

}  // namespace qv

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
