// Indexing a large file, against copying it. QV_INDEX_FILE=path indexes that
// file instead and prints only the native times (as it comes, and held to one
// thread), for the WebAssembly benchmark to compare with in its own run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "csv/csv_index.h"
#include "harness.h"

namespace qv::bench {

// About 100 MB: ten fields a row of varied length, a fifth of them quoted
// (some holding commas, escaped quotes or line breaks), CR LF line breaks;
// the fields split by `delim`. With `shiftJis`, the Japanese word is ポテト東
// in Shift_JIS, whose ポ ends in a pipe's byte.
static Bytes sampleCsv(std::size_t size, char delim = ',', bool shiftJis = false) {
  std::mt19937 rng(42);
  const char* words[] = {"12345", "abc", shiftJis ? "\x83\x7C\x83\x65\x83\x67\x93\x8C" : "東京都",
                         "x", "2024-06-01", "3.14159", "", "hello world"};
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    for (int c = 0; c < 10; ++c) {
      if (c) text += delim;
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

// The plainest indexer, for scale: one byte at a time, a quote flag, field
// and row starts pushed into arrays that are already in memory (its most
// favourable case). Returns the fields it found.
static std::size_t plainLoop(const Bytes& src, std::vector<std::uint32_t>& fields, std::vector<std::uint32_t>& rows) {
  fields.clear();
  rows.clear();
  bool quoted = false;
  fields.push_back(0);
  rows.push_back(0);
  for (std::size_t i = 0; i < src.size(); ++i) {
    const std::uint8_t c = src[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      fields.push_back(std::uint32_t(i + 1));
    } else if (!quoted && c == '\n') {
      rows.push_back(std::uint32_t(fields.size()));
      fields.push_back(std::uint32_t(i + 1));
    }
  }
  return fields.size();
}

static void indexBenchmarks() {
  if (const char* path = std::getenv("QV_INDEX_FILE")) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < 4; ++i) keep(indexCsv(file));
    const double t = bestSeconds([&] { keep(indexCsv(file)); });
    // On one thread, as WebAssembly runs it.
    const double one = bestSeconds([&] {
      keep(tryIndexCsv(file, ',', nullptr, IndexScanner::Auto, nullptr, IndexSplit{SIZE_MAX}));
    });
    std::printf("index_native_seconds: %.6f\nindex_native_one_thread_seconds: %.6f\n", t, one);
    return;
  }
  const Bytes src = sampleCsv(100u << 20);
  Bytes dst(src.size());
  const double copy = bestSeconds([&] { std::memcpy(dst.data(), src.data(), src.size()); keep(dst); });
  const auto timeWith = [&](IndexScanner scanner) {
    return bestSeconds([&] { keep(tryIndexCsv(src, ',', nullptr, scanner)); });
  };
  // Into fresh memory, as when a file is opened, and into the memory of the
  // previous index, as a document re-indexes after every edit. A few builds
  // first: on a virtual machine memory the process has never touched is slow
  // to hand out the first time, which is not the indexer's cost.
  for (int i = 0; i < 4; ++i) keep(tryIndexCsv(src));
  report("index_native_vs_memcpy", copy / timeWith(IndexScanner::Auto));
  {
    // The same table split by tabs: the scanners take the delimiter as a
    // parameter and must not slow down for another one.
    const Bytes tabs = sampleCsv(100u << 20, '\t');
    if (indexCsv(tabs, '\t').totalFields() != indexCsv(src).totalFields()) {
      std::fprintf(stderr, "index_tab_vs_comma: the two tables differ\n");
      std::exit(1);
    }
    for (int i = 0; i < 2; ++i) keep(tryIndexCsv(tabs, '\t'));
    double comma = 1e300, tab = 1e300;
    for (int i = 0; i < 3; ++i) {  // interleaved, so that both see the same load
      comma = std::min(comma, bestSeconds([&] { keep(tryIndexCsv(src)); }, 3));
      tab = std::min(tab, bestSeconds([&] { keep(tryIndexCsv(tabs, '\t')); }, 3));
    }
    report("index_tab_vs_comma", comma / tab);
  }
  {
    // A Shift_JIS table split by pipes, whose bytes are paired a byte at a
    // time, against the same table split by commas (the vector path).
    const Bytes commas = sampleCsv(100u << 20, ',', true), pipes = sampleCsv(100u << 20, '|', true);
    const Dialect comma(',', true), pipe('|', true);
    if (indexCsv(pipes, pipe).totalFields() != indexCsv(commas, comma).totalFields() ||
        indexCsv(pipes, Dialect('|')).totalFields() == indexCsv(pipes, pipe).totalFields()) {
      std::fprintf(stderr, "index_sjis_pipe_vs_comma: the tables differ, or no second byte was a pipe\n");
      std::exit(1);
    }
    for (int i = 0; i < 2; ++i) keep(tryIndexCsv(pipes, pipe));
    double c = 1e300, p = 1e300;
    for (int i = 0; i < 3; ++i) {
      c = std::min(c, bestSeconds([&] { keep(tryIndexCsv(commas, comma)); }, 3));
      p = std::min(p, bestSeconds([&] { keep(tryIndexCsv(pipes, pipe)); }, 3));
    }
    report("index_sjis_pipe_vs_comma", c / p);
    report("index_sjis_pipe_vs_memcpy", copy / p);
    report("index_sjis_pipe_one_thread_vs_memcpy",
           copy / bestSeconds([&] { keep(tryIndexCsv(pipes, pipe, nullptr, IndexScanner::Auto, nullptr, IndexSplit{SIZE_MAX})); }, 2));
  }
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
  {
    std::vector<std::uint32_t> fields, rows;
    fields.reserve(src.size() + 1);
    rows.reserve(src.size() + 1);
    plainLoop(src, fields, rows);
    report("index_plain_loop_vs_memcpy", copy / bestSeconds([&] { keep(plainLoop(src, fields, rows)); }, 3));
  }
  const CsvIndex index = indexCsv(src);
  const double fieldBytes = double(index.memoryBytes() - index.rowMemoryBytes());
  report("index_bytes_per_field", fieldBytes / double(index.totalFields()));
  report("index_bytes_per_row", double(index.rowMemoryBytes()) / double(index.rows()));
}

QV_BENCH_GROUP("index", indexBenchmarks);

}  // namespace qv::bench
