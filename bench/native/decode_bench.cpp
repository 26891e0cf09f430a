// Decoding real Japanese CSV (mecab-ipadic's dictionary, EUC-JP, and the same
// text written as Shift_JIS), in bulk and one short cell per call.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encoding/decode.h"
#include "encoding/encoder.h"
#include "harness.h"

namespace qv::bench {

namespace {

Bytes ipadicEucJp(std::size_t limit) {
  Bytes all;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/mecab/dic/ipadic"))
    if (entry.path().extension() == ".csv") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
    if (all.size() >= limit) break;
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

// Field byte ranges of the first `count` fields (cells) of a CSV buffer.
std::vector<std::pair<std::size_t, std::size_t>> firstFields(const Bytes& csv, std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < csv.size() && fields.size() < count; ++i) {
    if (csv[i] == ',' || csv[i] == '\n') {
      fields.emplace_back(start, i);
      start = i + 1;
    }
  }
  return fields;
}

void report(const char* name, double value, const char* unit) { std::printf("%s: %.3f%s\n", name, value, unit); }

}  // namespace

static void decodeBenchmarks() {
  const Bytes euc = ipadicEucJp(32u << 20);
  if (euc.empty()) {
    std::printf("decode: mecab-ipadic not found\n");
    return;
  }
  const std::u16string text = decode(Encoding::EucJp, euc);
  const Bytes sjis = buildEncoder("shift-jis")->encode(text);
  const Bytes utf8 = buildEncoder("utf-8")->encode(text);

  std::u16string out;
  out.reserve(text.size() + 16);
  const auto bulk = [&](Encoding e, const Bytes& bytes) {
    return bestSeconds([&] {
      out.clear();
      decodeAppend(e, bytes, out);
      keep(out);
    });
  };
  // The baseline: copying the bytes into UTF-16 units one for one.
  const double widen = bestSeconds([&] {
    out.resize(euc.size());
    for (std::size_t i = 0; i < euc.size(); ++i) out[i] = euc[i];
    keep(out);
  });
  const double tSjis = bulk(Encoding::ShiftJis, sjis), tEuc = bulk(Encoding::EucJp, euc), tUtf8 = bulk(Encoding::Utf8, utf8);
  const double mb = 1e6;
  report("decode_sjis_native_mb_per_s", sjis.size() / tSjis / mb, "");
  report("decode_eucjp_native_mb_per_s", euc.size() / tEuc / mb, "");
  report("decode_utf8_native_mb_per_s", utf8.size() / tUtf8 / mb, "");
  report("decode_eucjp_native_vs_byte_widening", (euc.size() / tEuc) / (euc.size() / widen), "");

  // One call per short cell, as the document decodes a screen: cost per byte
  // against decoding the same bytes in bulk.
  const auto fields = firstFields(sjis, 1000);
  std::size_t cellBytes = 0;
  for (auto [s, e] : fields) cellBytes += e - s;
  const double perCell = bestSeconds([&] {
    for (int rep = 0; rep < 100; ++rep) {
      out.clear();
      for (auto [s, e] : fields) decodeAppend(Encoding::ShiftJis, ByteView(sjis).subspan(s, e - s), out);
      keep(out);
    }
  }) / 100;
  report("decode_sjis_1000_cells_native_us", perCell * 1e6, "");
  report("decode_sjis_1000_cells_cost_vs_bulk_per_byte", (perCell / cellBytes) / (tSjis / sjis.size()), "");
}

QV_BENCH_GROUP("decode", decodeBenchmarks);

}  // namespace qv::bench
