// Indexing a large file, against copying it. QV_INDEX_FILE=path indexes that
// file instead and prints only the native time, for the WebAssembly benchmark
// to compare with in its own run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "csv/csv_index.h"
#include "harness.h"

namespace qv::bench {

// About 100 MB: ten fields a row of varied length, a fifth of them quoted
// (some holding commas, escaped quotes or line breaks), CR LF line breaks.
static Bytes sampleCsv(std::size_t size) {
  std::mt19937 rng(42);
  const char* words[] = {"12345", "abc", "東京都", "x", "2024-06-01", "3.14159", "", "hello world"};
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    for (int c = 0; c < 10; ++c) {
      if (c) text += ',';
      const char* w = words[rng() % 8];
      if (rng() % 5 == 0) {
        text += '"';
        text += w;
        switch (rng() % 4) {
          case 0: text += ", more"; break;
          case 1: text += " \"\"q\"\""; break;
          case 2: text += "\nline"; break;
          default: break;
        }
        text += '"';
      } else {
        text += w;
      }
    }
    text += "\r\n";
  }
  return Bytes(text.begin(), text.end());
}

static void indexBenchmarks() {
  if (const char* path = std::getenv("QV_INDEX_FILE")) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double t = bestSeconds([&] { keep(indexCsv(file)); });
    std::printf("index_native_seconds: %.6f\n", t);
    return;
  }
  const Bytes src = sampleCsv(100u << 20);
  Bytes dst(src.size());
  const double copy = bestSeconds([&] { std::memcpy(dst.data(), src.data(), src.size()); keep(dst); });
  const auto timeWith = [&](IndexScanner scanner) {
    return bestSeconds([&] { keep(tryIndexCsv(src, ',', nullptr, scanner)); });
  };
  // Into fresh memory, as when a file is opened, and into the memory of the
  // previous index, as a document re-indexes after every edit.
  report("index_native_vs_memcpy", copy / timeWith(IndexScanner::Auto));
  {
    std::optional<CsvIndex> last = tryIndexCsv(src);
    const double reuse = bestSeconds([&] {
      last = tryIndexCsv(src, ',', nullptr, IndexScanner::Auto, &*last);
      keep(last);
    });
    report("index_native_reuse_vs_memcpy", copy / reuse);
  }
  // The same fresh build held to one thread (Auto cuts a large body in two
  // and uses two).
  report("index_one_thread_vs_memcpy",
         copy / bestSeconds([&] {
           keep(tryIndexCsv(src, ',', nullptr, IndexScanner::Auto, nullptr, IndexSplit{SIZE_MAX}));
         }));
  if (scannerAvailable(IndexScanner::Avx2)) report("index_avx2_vs_memcpy", copy / timeWith(IndexScanner::Avx2));
  report("index_portable_vs_memcpy", copy / timeWith(IndexScanner::Portable));
  report("index_reference_vs_memcpy", copy / bestSeconds([&] { keep(indexCsvPlain(src)); }, 2));
  const CsvIndex index = indexCsv(src);
  const double fieldBytes = double(index.memoryBytes() - index.rowMemoryBytes());
  report("index_bytes_per_field", fieldBytes / double(index.totalFields()));
  report("index_bytes_per_row", double(index.rowMemoryBytes()) / double(index.rows()));
}

QV_BENCH_GROUP("index", indexBenchmarks);

}  // namespace qv::bench
