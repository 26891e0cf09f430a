/*
 * Pairs the equal entries of two sequences of row hashes in order, and supplies the hash and a
 * chain search. alignHashes gives the whole ranges to an Aligner, whose run strips the equal head
 * and tail and leaves the rest to middle; middle solves a small stretch exactly or splits it at
 * anchors and calls run on the gaps. Pairs go into one shared vector from left to right, so the
 * result ascends on both sides. Only hashes are compared, so different rows with one hash count as
 * equal.
 */
#include "row_align.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qv::cli {

namespace {

constexpr std::uint64_t kMul = 0x9FB21C651E98DF25ull;

// Each step can be undone, so different inputs stay different; the shifts bring high bits down to
// the low ones that Counts uses as slot index.
inline std::uint64_t finish(std::uint64_t x) {
  x ^= x >> 31;
  x *= 0xD6E8FEB86659FD93ull;
  x ^= x >> 32;
  return x;
}

// Occurrences of one hash in the two stretches being paired.
struct Slot {
  std::uint64_t key;
  // countA 0 marks an empty slot, so a caller that inserts through find must raise countA before
  // the next lookup.
  std::uint32_t countA, countB;
  std::uint32_t posA, posB;  // the first occurrence in each
};

// Open addressing over the hashes of the first stretch; the second only
// counts hashes the first has.
class Counts {
 public:
  explicit Counts(std::size_t n) {
    // A power of two, for the mask, and at least n + n / 2, so that a probe meets an empty slot
    // and ends: n = 100 needs 150 and gets 256.
    std::size_t cap = 16;
    while (cap < n + n / 2) cap <<= 1;
    slots_.assign(cap, Slot{0, 0, 0, 0, 0});
    mask_ = cap - 1;
  }
  Slot* find(std::uint64_t key, bool insert) {
    for (std::size_t i = finish(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.countA == 0) {
        if (!insert) return nullptr;
        s.key = key;
        return &s;
      }
      if (s.key == key) return &s;
    }
  }
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The longest chain ascending in b of pairs ascending in a.
std::vector<std::size_t> longestChainByA(const std::vector<RowMatch>& pairs) {
  std::vector<std::size_t> tails, before(pairs.size(), SIZE_MAX);
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    // tails[L] is the pair with the smallest b that ends a chain of L + 1 pairs. For b values 5,
    // 2, 3, the 2 replaces the 5 and the 3 extends it, giving indices 1 and 2.
    const auto it = std::lower_bound(tails.begin(), tails.end(), pairs[k].b,
                                     [&](std::size_t t, std::size_t b) { return pairs[t].b < b; });
    if (it != tails.begin()) before[k] = *(it - 1);
    if (it == tails.end()) tails.push_back(k);
    else *it = k;
  }
  std::vector<std::size_t> chain;
  for (std::size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k]) chain.push_back(k);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

class Aligner {
 public:
  Aligner(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) : a_(a), b_(b) {}

  void run(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) out.push_back({a0++, b0++});
    // The equal tail is only measured here and pushed after middle, which keeps out ascending.
    // With hashes 1 2 3 4 against 1 3 4, ea stops at 2 and eb at 1, so middle is skipped.
    std::size_t ea = a1, eb = b1;
    while (ea > a0 && eb > b0 && a_[ea - 1] == b_[eb - 1]) --ea, --eb;
    if (a0 < ea && b0 < eb) middle(a0, ea, b0, eb, depth);
    for (std::size_t i = 0; i < a1 - ea; ++i) out.push_back({ea + i, eb + i});
  }

  std::vector<RowMatch> out;

 private:
  // The longest common subsequence, exactly, for a small stretch.
  void exact(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    const std::size_t n = a1 - a0, m = b1 - b0;
    // n * m is at most 4096 here, so no common length exceeds 64 and 16 bits are enough. at(i, j)
    // is the best length from i and j to the ends; the extra row and column stay 0.
    std::vector<std::uint16_t> len((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return len[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        at(i, j) = a_[a0 + i] == b_[b0 + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (a_[a0 + i] == b_[b0 + j]) {
        out.push_back({a0 + i++, b0 + j++});
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }

  void middle(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
    const std::size_t n = a1 - a0, m = b1 - b0;
    if (n * m <= 4096) return exact(a0, a1, b0, b1);
    if (depth > 64) return;  // left unpaired rather than recursing without end
    Counts counts(n);
    for (std::size_t i = a0; i < a1; ++i) {
      Slot* s = counts.find(a_[i], true);
      if (s->countA++ == 0) s->posA = std::uint32_t(i);
    }
    for (std::size_t j = b0; j < b1; ++j) {
      if (Slot* s = counts.find(b_[j], false)) {
        if (s->countB++ == 0) s->posB = std::uint32_t(j);
      }
    }
    // Anchors: hashes unique on both sides, in the order of a, then their
    // longest run ascending in b.
    std::vector<RowMatch> unique;
    for (std::size_t i = a0; i < a1; ++i) {
      const Slot* s = counts.find(a_[i], false);
      if (s->countA == 1 && s->countB == 1) unique.push_back({i, s->posB});
    }
    std::vector<RowMatch> anchors;
    if (!unique.empty()) {
      for (const std::size_t k : longestChainByA(unique)) anchors.push_back(unique[k]);
    } else {
      // The rarest hash both sides hold, its occurrences paired in order.
      const Slot* rarest = nullptr;
      for (const Slot& s : counts.slots())
        if (s.countA && s.countB && (!rarest || s.countA + s.countB < rarest->countA + rarest->countB)) rarest = &s;
      // No hash in common, so nothing in this stretch can pair.
      if (!rarest) return;
      std::size_t j = b0;
      for (std::size_t i = a0; i < a1; ++i) {
        if (a_[i] != rarest->key) continue;
        while (j < b1 && b_[j] != rarest->key) ++j;
        if (j == b1) break;
        anchors.push_back({i, j++});
      }
    }
    std::size_t pa = a0, pb = b0;
    for (const RowMatch& m : anchors) {
      // The gap before an anchor is paired before the anchor is pushed, which keeps out in order.
      run(pa, m.a, pb, m.b, depth + 1);
      out.push_back(m);
      pa = m.a + 1;
      pb = m.b + 1;
    }
    run(pa, a1, pb, b1, depth + 1);
  }

  std::span<const std::uint64_t> a_, b_;
};

}  // namespace

std::vector<RowMatch> alignHashes(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
  Aligner aligner(a, b);
  aligner.run(0, a.size(), 0, b.size(), 0);
  return std::move(aligner.out);
}

// Expects pairs ascending in b and returns positions in pairsByB, not row numbers.
std::vector<std::size_t> longestOrderedChain(const std::vector<RowMatch>& pairsByB) {
  // The same chain with the roles of a and b swapped.
  std::vector<RowMatch> swapped;
  swapped.reserve(pairsByB.size());
  for (const RowMatch& m : pairsByB) swapped.push_back({m.b, m.a});
  return longestChainByA(swapped);
}

std::uint64_t hashBytes(const void* data, std::size_t size, std::uint64_t seed) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The size takes part because the tail is padded with zeros, which would hide a difference in
  // trailing zero bytes.
  std::uint64_t h1 = seed ^ 0x243F6A8885A308D3ull ^ size, h2 = seed + 0x13198A2E03707344ull;
  while (size >= 16) {
    std::uint64_t w1, w2;
    std::memcpy(&w1, p, 8);
    std::memcpy(&w2, p + 8, 8);
    h1 = std::rotl((h1 ^ w1) * kMul, 31);
    h2 = std::rotl((h2 ^ w2) * kMul, 29);
    p += 16;
    size -= 16;
  }
  std::uint64_t w1 = 0, w2 = 0;
  // Fewer than 16 bytes remain: of 13, eight go to w1 and five to w2; of 5, all go to w1.
  if (size > 8) {
    std::memcpy(&w1, p, 8);
    std::memcpy(&w2, p + 8, size - 8);
  } else {
    std::memcpy(&w1, p, size);
  }
  h1 = (h1 ^ w1) * kMul;
  h2 = (h2 ^ w2 ^ (std::uint64_t(size) << 56)) * kMul;
  return finish(h1 ^ std::rotl(h2, 17));
}

}  // namespace qv::cli
