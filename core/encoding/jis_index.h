#pragma once
// The JIS X 0208 and JIS X 0212 indexes of the Encoding Standard: pointer to
// code point, 0 where a pointer has none. Every code point is in the BMP.
#include <cstddef>
#include <cstdint>

namespace qv::jis {

// Sized so that any Shift_JIS lead/trail pair gives a pointer inside kJis0208,
// and any EUC-JP or ISO-2022-JP row/cell pair one inside either table.
inline constexpr std::size_t kJis0208Size = 11280;
inline constexpr std::size_t kJis0212Size = 8836;

extern const std::uint16_t kJis0208[kJis0208Size];
extern const std::uint16_t kJis0212[kJis0212Size];

}  // namespace qv::jis
