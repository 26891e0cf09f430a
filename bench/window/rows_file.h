#pragma once
// A CSV file of plain rows for the real-window benchmarks: row r holds r, a
// Japanese word, then numbers below 100, 20 columns in all, columns 6 and 13
// empty (their left neighbours overflow into them when wide), CRLF. Row 0
// starts "0,東京都,". Written a megabyte at a time, up to `rows` rows or
// `maxBytes` bytes (whole rows), whichever comes first; gives the size.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace qv::bench {

inline std::uint64_t writeRows(const std::filesystem::path& p, std::uint64_t rows,
                               std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max()) {
  static const char* const kWords[] = {"東京都", "大阪府", "名古屋市", "データ", "値段", "品川区", "株式会社"};
  std::ofstream out(p, std::ios::binary);
  std::string chunk, row;
  std::uint64_t written = 0;
  char digits[24];
  auto number = [&](std::uint64_t n) { row.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr); };
  for (std::uint64_t r = 0; r < rows; ++r) {
    row.clear();
    number(r);
    row += ',';
    row += kWords[r * 31 % 7];
    for (std::uint64_t c = 2; c < 20; ++c) {
      row += ',';
      if (c % 7 != 6) number((r * 31 + c * 17) % 100);
    }
    row += "\r\n";
    if (written + chunk.size() + row.size() > maxBytes) break;
    chunk += row;
    if (chunk.size() >= (1u << 20)) {
      out << chunk;
      written += chunk.size();
      chunk.clear();
    }
  }
  out << chunk;
  written += chunk.size();
  if (!out.flush()) throw std::runtime_error("could not write " + p.string());
  return written;
}

}  // namespace qv::bench
