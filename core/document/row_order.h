#pragma once
// The order a sort puts rows in: stable, by one column, text keys in UTF-16
// code-unit order (no locale, no case folding) or numbers as leadingNumber
// reads them; descending negates each comparison, and equal keys keep their
// order either way.
//
// Each key is read from its cell's bytes. In a UTF-8 document a cell whose
// content is well-formed UTF-8 needing no unescaping is compared as it
// stands: UTF-8 byte order is code-point order, and that differs from UTF-16
// code-unit order only between U+E000–U+FFFF and the supplementary planes,
// which one byte map (utf16OrderByte) puts right. Other cells are decoded.
// The rows are sorted by the first bytes of their keys with a radix sort,
// and only runs of rows whose first bytes tie are compared further.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bytes.h"

namespace qv {

class CsvDocument;

// Rows [head, end) of the document (whose pending edits must have been
// folded) in sorted order, as positions counted from `head`. None when memory
// ran out.
std::optional<std::vector<std::uint32_t>> sortedRowOrder(const CsvDocument& doc, std::size_t col,
                                                         std::size_t head, std::size_t end, bool numeric,
                                                         bool desc);

// A byte of well-formed UTF-8, mapped so that byte order gives UTF-16
// code-unit order: the lead bytes of supplementary characters (F0–F4) move
// below those of U+E000–U+FFFF (EE, EF), which UTF-16 puts above the
// surrogates. No other byte moves.
constexpr std::uint8_t utf16OrderByte(std::uint8_t b) {
  return b < 0xEE || b > 0xF4 ? b : b < 0xF0 ? std::uint8_t(b + 5) : std::uint8_t(b - 2);
}

// Two well-formed UTF-8 texts compared in UTF-16 code-unit order: <0, 0, >0.
int compareUtf8AsUtf16(ByteView a, ByteView b);

// Whether the bytes are well-formed UTF-8 (what the UTF-8 decoder reads
// without a replacement character).
bool isWellFormedUtf8(ByteView bytes);

}  // namespace qv
