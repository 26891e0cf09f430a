#pragma once
// Byte arrays in the bridge's JSON form: integers 0-255 separated by commas.
// Specialised because files travel whole through the bridge, and a general
// JSON library spends most of its time building one value per byte.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/shared_memory.h"

namespace qv::host {

// "[n,n,...]": decimal numbers separated by commas, without spaces.
std::string bytesToJsonArray(std::span<const std::uint8_t> bytes);

// Writes that text at `out`, which has room for 4 * bytes.size() + 2
// characters; returns how many it took.
std::size_t writeJsonArray(std::span<const std::uint8_t> bytes, char* out);

// Reading exactly that form back, as the web process does with the text of
// a reply: how many elements `text` has when it has the form's outline ("["
// ... "]"), then the values into `out` (room for that many). False for
// anything but the exact form: spaces, empty elements, leading zeros, values
// over 255, other characters.
std::optional<std::size_t> exactJsonArrayLength(std::string_view text);
bool readExactJsonArray(std::string_view text, std::uint8_t* out, std::size_t count);

// The same text written straight into shared memory as the bytes arrive in
// pieces (a file read a piece at a time), so that neither the whole file
// nor a second copy of the text is ever held.
class JsonArrayWriter {
 public:
  // `expected` is how many bytes are likely to come; more may.
  explicit JsonArrayWriter(std::size_t expected);
  void append(std::span<const std::uint8_t> bytes);
  SharedText finish();

 private:
  SharedText text_;
  std::size_t at_ = 1;  // after the opening bracket
};

struct ParsedBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::size_t length = 0;  // characters of `text` the array took
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Reads the JSON array of integers 0-255 that `text` starts with (JSON
// whitespace allowed). None when it is anything else: another value, an
// element that is no integer in range, or broken JSON.
std::optional<ParsedBytes> parseJsonByteArray(std::string_view text);

}  // namespace qv::host
