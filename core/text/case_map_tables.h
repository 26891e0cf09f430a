#pragma once
// The case mapping tables, generated from the Unicode Character Database by
// tools/gen-case-map.mjs into case_map_tables.cpp. Read them through
// case_map.h.
#include <cstddef>
#include <cstdint>

namespace qv::casemap {

// A lower-case mapping to more than one code point.
struct LongMapping {
  std::uint32_t from;
  std::uint8_t length;
  std::uint32_t to[3];
};

struct CodeRange {
  std::uint32_t first, last;
};

// Lower case of code point cp: kLowerBlocks[kLowerStage1[cp >> 8]][cp & 255]
// is the delta to add, or INT32_MIN + k for kLongLower[k].
extern const std::uint8_t kLowerStage1[0x1100];
extern const std::int32_t kLowerBlocks[][256];
extern const LongMapping kLongLower[];
extern const std::size_t kLongLowerCount;

// The comparison form of code unit u: u + kUpperBlocks[kUpperStage1[u >> 8]][u & 255], modulo 2^16.
extern const std::uint8_t kUpperStage1[0x100];
extern const std::uint16_t kUpperBlocks[][256];

// Sorted, disjoint ranges.
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;
extern const CodeRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;

}  // namespace qv::casemap
