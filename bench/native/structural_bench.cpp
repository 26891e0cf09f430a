// Structural edits on large documents, against copying the buffer.
//   insert_row_vs_memcpy: memcpy of a 100 MB document over one row inserted
//     into it (one new buffer, one re-index), undone between rounds.
//   sort_1m_rows_vs_memcpy: memcpy of the document over sorting its
//     1,000,000 rows by a text column (keys decoded, sorted, region rebuilt).
#include <cstring>
#include <random>
#include <string>

#include "document/structural.h"
#include "harness.h"

namespace qv::bench {

namespace {

SharedBytes table(std::size_t rows, std::size_t minBytes) {
  std::mt19937 rng(5);
  const char* words[] = {"alpha", "東京都", "x", "2024-06-01", "3.14159", "", "hello world", "Zeta"};
  std::string text;
  text.reserve(minBytes + 256);
  for (std::size_t r = 0; r < rows || text.size() < minBytes; ++r) {
    text += std::to_string(rng() % 1000000);
    for (int c = 1; c < 8; ++c) {
      text += ',';
      const char* w = words[rng() % 8];
      if (rng() % 6 == 0) {
        text += '"';
        text += w;
        text += '"';
      } else {
        text += w;
      }
    }
    text += "\r\n";
  }
  return std::make_shared<const ByteBuffer>(
      ByteBuffer::copyOf(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

double memcpySeconds(const SharedBytes& file) {
  Bytes dst(file->size());
  return bestSeconds([&] {
    std::memcpy(dst.data(), file->data(), file->size());
    keep(dst);
  });
}

}  // namespace

static void structuralBenchmarks() {
  {
    const SharedBytes file = table(0, 100u << 20);
    auto doc = CsvDocument::open(file, "bench.csv");
    const double copy = memcpySeconds(file);
    double insert = 1e300;
    for (int i = 0; i < 7; ++i) {
      insert = std::min(insert, bestSeconds([&] {
        if (insertRows(*doc, std::int64_t(doc->rows() / 2), 1) != Outcome::Changed) std::abort();
      }, 1));
      doc->undo();
    }
    report("insert_row_vs_memcpy", copy / insert);
  }
  {
    const SharedBytes file = table(1000000, 0);
    auto doc = CsvDocument::open(file, "bench.csv");
    const double copy = memcpySeconds(file);
    double sort = 1e300;
    for (int i = 0; i < 3; ++i) {
      sort = std::min(sort, bestSeconds([&] {
        if (sortRows(*doc, 1, SortOptions{i % 2 == 1, false, 0}) != Outcome::Changed) std::abort();
      }, 1));
    }
    report("sort_1m_rows_vs_memcpy", copy / sort);
  }
}

QV_BENCH_GROUP("structural", structuralBenchmarks);

}  // namespace qv::bench
