// Encoding detection scans the whole buffer; compare it with copying it.
#include <cstring>
#include <random>
#include <string>

#include "encoding/detect.h"
#include "harness.h"

namespace qv::bench {

static void detectBenchmarks() {
  // 64 MB of mostly ASCII CSV with a three-byte UTF-8 character every few fields.
  std::string text;
  std::mt19937 rng(7);
  while (text.size() < (64u << 20)) {
    text += "12345,";
    text += (rng() % 4 == 0) ? "\xE3\x81\x82\xE3\x81\x84" : "abcdef";
    text += ",\"quoted, field\"\r\n";
  }
  Bytes src(text.begin(), text.end()), dst(src.size());
  const double copy = bestSeconds([&] { std::memcpy(dst.data(), src.data(), src.size()); keep(dst); });
  bool utf8 = false;
  const double scan = bestSeconds([&] { utf8 = looksLikeUtf8(src); keep(utf8); });
  if (!utf8) std::printf("detect_utf8: unexpected result\n");
  report("detect_utf8_vs_memcpy", copy / scan);
}

QV_BENCH_GROUP("detect", detectBenchmarks);

}  // namespace qv::bench
