#pragma once
// A small timing harness for benchmarks that print "name: value" lines.
// Figures that compare are ratios against a baseline timed in the same run,
// since the machines are shared and noisy: each side takes its best of
// several rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace qv::bench {

// Best wall time of `rounds` calls, in seconds.
inline double bestSeconds(const std::function<void()>& work, int rounds = 7) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

inline void report(const char* name, double value) { std::printf("%s: %.3f\n", name, value); }

// Keeps the optimiser from dropping a result.
template <class T>
inline void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace qv::bench

namespace qv::bench {

// Each benchmark file registers its group; main runs them in name order.
using Group = void (*)();
int registerGroup(const char* name, Group run);

#define QV_BENCH_GROUP(name, fn) \
  static const int qvBenchGroup_##fn = ::qv::bench::registerGroup(name, fn)

}  // namespace qv::bench
