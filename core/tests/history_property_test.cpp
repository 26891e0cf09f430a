// The history property on seeded random inputs; the fuzz target explores further.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/history_property.h"

namespace qv {
namespace {

TEST(HistoryProperty, SeededRuns) {
  std::mt19937 rng(20240601);
  for (int run = 0; run < 4000; ++run) {
    std::vector<std::uint8_t> input(40 + rng() % 200);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    const std::string failure = prop::runHistoryProperty(input.data(), input.size());
    ASSERT_EQ(failure, "") << "run " << run;
  }
}

// The same sessions with a journal: replaying what it holds after any step,
// or cut anywhere inside its last record, gives the document as it was.
TEST(HistoryProperty, JournalReplaysEveryPrefix) {
  std::mt19937 rng(20270102);
  for (int run = 0; run < 3000; ++run) {
    std::vector<std::uint8_t> input(40 + rng() % 200);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    const std::string failure = prop::runHistoryProperty(input.data(), input.size(), true);
    ASSERT_EQ(failure, "") << "run " << run;
  }
}

}  // namespace
}  // namespace qv
