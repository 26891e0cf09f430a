#pragma once
// Pairing two sequences of row hashes the way a line diff pairs lines: rows
// that stand once in each side anchor the pairing (their longest run in the
// same order), the stretches between anchors are paired again the same way,
// and where no hash is unique the rarest shared one anchors instead. Equal
// leading and trailing stretches are paired first, and small stretches
// exactly. About linear in the number of rows.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::cli {

// Row numbers fit 32 bits: a body's offsets do.
struct RowMatch {
  std::uint32_t a = 0, b = 0;
  RowMatch() = default;
  RowMatch(std::size_t a, std::size_t b) : a(std::uint32_t(a)), b(std::uint32_t(b)) {}
  bool operator==(const RowMatch&) const = default;
};

// Pairs of equal hashes, ascending in both a and b.
std::vector<RowMatch> alignHashes(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);

// Of pairs in any order, the positions of the longest chain ascending in
// both a and b when taken in order of b (the pairs left out are the ones
// that moved).
std::vector<std::size_t> longestOrderedChain(const std::vector<RowMatch>& pairsByB);

// A 64-bit hash of bytes, seeded; `combine` folds one hash into another in order.
std::uint64_t hashBytes(const void* data, std::size_t size, std::uint64_t seed = 0);
inline std::uint64_t combineHash(std::uint64_t h, std::uint64_t next) {
  h ^= next + 0x9E3779B97F4A7C15ull + (h << 12) + (h >> 4);
  return h * 0xD6E8FEB86659FD93ull;
}

}  // namespace qv::cli
