// The bridge's byte arrays in C++: the read_file reply built and write_file's
// array parsed by the specialised loops, against nlohmann::json doing the same.
#include <nlohmann/json.hpp>
#include <vector>

#include "commands/byte_json.h"
#include "harness.h"

namespace {

std::vector<std::uint8_t> sample(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 2463534242u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

void byteJsonBench() {
  using namespace qv::bench;
  const auto bytes = sample(16 << 20);
  const std::string text = qv::host::bytesToJsonArray(bytes);
  const double ours = bestSeconds([&] { keep(qv::host::bytesToJsonArray(bytes)); }, 3);
  const double theirs = bestSeconds([&] { keep(nlohmann::json(bytes).dump()); }, 3);
  report("read_reply_build_vs_nlohmann", theirs / ours);
  const double parse = bestSeconds([&] { keep(qv::host::parseJsonByteArray(text)); }, 3);
  const double parseTheirs =
      bestSeconds([&] { keep(nlohmann::json::parse(text).get<std::vector<std::uint8_t>>()); }, 3);
  report("write_array_parse_vs_nlohmann", parseTheirs / parse);
}

}  // namespace

QV_BENCH_GROUP("byte_json", byteJsonBench);
