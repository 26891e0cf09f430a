#pragma once
// Tables of the Unicode default lower-case mapping (written by
// tools/gen-lower-case.mjs into lower_case_table.cpp). Every table is sorted
// by code point.
#include <cstddef>
#include <cstdint>

namespace qv::lower {

struct CodeMap {
  std::uint32_t from, to;
};
struct CodeMap2 {
  std::uint32_t from, to0, to1;
};
struct CodeRange {
  std::uint32_t first, last;
};

inline constexpr std::size_t kSingleSize = 1487;
inline constexpr std::size_t kDoubleSize = 1;
inline constexpr std::size_t kCasedSize = 158;
inline constexpr std::size_t kCaseIgnorableSize = 464;

extern const CodeMap kSingle[kSingleSize];
extern const CodeMap2 kDouble[kDoubleSize];
extern const CodeRange kCased[kCasedSize];
extern const CodeRange kCaseIgnorable[kCaseIgnorableSize];

}  // namespace qv::lower
