// Pairing rows by their hashes: the pairs found, and that they always pair
// equal hashes in ascending order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "row_align.h"

namespace qv::cli::test {
namespace {

std::vector<std::uint64_t> seq(const std::string& rows) { return {rows.begin(), rows.end()}; }

std::string pairsOf(const std::string& a, const std::string& b) {
  std::string out;
  for (const RowMatch& m : alignHashes(seq(a), seq(b))) out += (out.empty() ? "" : " ") + std::to_string(m.a) + "-" + std::to_string(m.b);
  return out;
}

struct AlignCase {
  const char* name;
  std::string a, b, pairs;
};

class Align : public testing::TestWithParam<AlignCase> {};

TEST_P(Align, PairsRows) {
  const AlignCase& c = GetParam();
  EXPECT_EQ(pairsOf(c.a, c.b), c.pairs);
}

const AlignCase kAligns[] = {
    {"Same", "abc", "abc", "0-0 1-1 2-2"},
    {"InsertedRow", "abcd", "abXcd", "0-0 1-1 2-3 3-4"},
    {"DeletedBlock", "abcdef", "af", "0-0 5-1"},
    // A block that moved: the longer run stays, the other is left over.
    {"MovedBlock", "abcdefg", "efgabcd", "0-3 1-4 2-5 3-6"},
    {"DuplicateRowDeleted", "aab", "ab", "0-0 2-1"},
    {"DuplicatesAroundAnInsert", "xxyxx", "xxyzxx", "0-0 1-1 2-2 3-4 4-5"},
    {"NothingShared", "abc", "xyz", ""},
    {"Empty", "", "abc", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, Align, testing::ValuesIn(kAligns),
                         [](const testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

void expectSound(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                 const std::vector<RowMatch>& pairs) {
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    ASSERT_EQ(a[pairs[k].a], b[pairs[k].b]) << k;
    if (k) ASSERT_TRUE(pairs[k - 1].a < pairs[k].a && pairs[k - 1].b < pairs[k].b) << k;
  }
}

// Stretches too large to pair exactly: unique rows anchor, and where there
// are none (rows that repeat) the rarest row does.
TEST(Align, LargeStretches) {
  std::vector<std::uint64_t> a, b;
  for (std::uint64_t i = 0; i < 20000; ++i) a.push_back(i * 2654435761u);
  b = a;
  b.insert(b.begin() + 3, 7);                 // an inserted row near the top
  for (std::size_t i = 100; i < b.size(); i += 997) b[i] = ~b[i];  // changed rows
  b.erase(b.begin() + 5000, b.begin() + 5100);  // a deleted block
  const auto pairs = alignHashes(a, b);
  expectSound(a, b, pairs);
  std::size_t changed = 0;
  for (std::size_t i = 100; i < b.size() + 100; i += 997) ++changed;
  EXPECT_GE(pairs.size(), 20000 - 100 - changed - 1);

  std::vector<std::uint64_t> x, y;
  for (int i = 0; i < 300; ++i) x.push_back(i % 2);  // no row unique
  y = x;
  y.insert(y.begin() + 150, 5);
  y.insert(y.begin() + 10, 1);
  const auto repeated = alignHashes(x, y);
  expectSound(x, y, repeated);
  EXPECT_EQ(repeated.size(), 300u);
}

TEST(Align, MovedPairsLeftOutOfTheChain) {
  // Pairs in the order of b; a of 2 then 0 then 1: the chain keeps 0 and 1.
  const std::vector<RowMatch> pairs{{2, 0}, {0, 1}, {1, 2}};
  EXPECT_EQ(longestOrderedChain(pairs), (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace qv::cli::test
