#pragma once
// Turning edited text back into bytes of a document's encoding.
#include <memory>
#include <string_view>

#include "bytes.h"

namespace qv {

class ByteEncoder {
 public:
  virtual ~ByteEncoder() = default;
  // Whether the encoding can write the code point.
  virtual bool has(char32_t codePoint) const = 0;
  // Appends the bytes of the UTF-16 text; a code point the encoding cannot
  // write becomes the single byte 0x3F.
  virtual void encodeAppend(std::u16string_view text, Bytes& out) const = 0;
  Bytes encode(std::u16string_view text) const {
    Bytes out;
    encodeAppend(text, out);
    return out;
  }
  // Code points of the text that the encoding cannot write.
  std::size_t unrepresentableCount(std::u16string_view text) const;
};

// The encoder for a decoder label, built once per label and shared; immutable.
// Null for a label that is not one of the decoder labels.
std::shared_ptr<const ByteEncoder> buildEncoder(std::string_view label);

// EF BB BF for "utf-8", FF FE for "utf-16le", FE FF for "utf-16be", else none.
Bytes bomBytes(std::string_view label);

}  // namespace qv
