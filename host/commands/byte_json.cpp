#include "commands/byte_json.h"

#include <array>
#include <cstring>

namespace qv::host {

namespace {

struct DigitTable {
  std::array<char, 256 * 4> text{};  // up to three digits and a comma
  std::array<std::uint8_t, 256> len{};
  DigitTable() {
    for (int v = 0; v < 256; ++v) {
      const std::string s = std::to_string(v) + ",";
      for (std::size_t k = 0; k < s.size(); ++k) text[v * 4 + k] = s[k];
      len[v] = static_cast<std::uint8_t>(s.size());
    }
  }
};

const DigitTable kDigits;

}  // namespace

std::string bytesToJsonArray(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.resize(2 + bytes.size() * 4);
  char* p = out.data();
  *p++ = '[';
  for (std::uint8_t b : bytes) {
    // Copy all four slots; only len of them count.
    std::memcpy(p, &kDigits.text[b * 4], 4);
    p += kDigits.len[b];
  }
  if (!bytes.empty()) --p;  // drop the last comma
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

}  // namespace qv::host
