#include "encoding/detect.h"

namespace qv {

namespace {

bool startsWith(ByteView b, std::initializer_list<std::uint8_t> prefix) {
  if (b.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (auto p : prefix)
    if (b[i++] != p) return false;
  return true;
}

}  // namespace

bool looksLikeUtf8(ByteView b) {
  const std::size_t n = b.size();
  std::size_t p = 0;
  while (p < n) {
    // Skip ASCII eight bytes at a time; most files are mostly ASCII.
    while (p + 8 <= n) {
      std::uint64_t w = 0;
      for (int k = 0; k < 8; ++k) w |= std::uint64_t(b[p + k]) << (8 * k);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= n) break;
    const std::uint8_t lead = b[p];
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::size_t cont;
    if (lead >= 0xC2 && lead <= 0xDF) cont = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) cont = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) cont = 3;
    else return false;
    if (p + cont >= n) return false;
    for (std::size_t k = 1; k <= cont; ++k)
      if ((b[p + k] & 0xC0) != 0x80) return false;
    p += cont + 1;
  }
  return true;
}

EncodingInfo detectEncoding(ByteView b) {
  if (startsWith(b, {0xEF, 0xBB, 0xBF})) return {"utf-8", 3, "UTF-8 BOM"};
  if (startsWith(b, {0xFF, 0xFE})) return {"utf-16le", 2, "UTF-16LE"};
  if (startsWith(b, {0xFE, 0xFF})) return {"utf-16be", 2, "UTF-16BE"};
  if (!looksLikeUtf8(b)) return {"shift-jis", 0, "Shift_JIS(推定)"};
  return {"utf-8", 0, "UTF-8"};
}

EncodingInfo withManualEncoding(const EncodingInfo& detected, const std::string& label) {
  return {label, detected.bom, label + "(手動)"};
}

}  // namespace qv
