// Saving and undoing on a 100 MB document, against copying it.
//   save_verify_vs_memcpy: spliceSave + verify with 1,000 scattered edits,
//     as throughput over memcpy of the same buffer.
//   save_verify_full_index_vs_memcpy: the same with the output indexed whole
//     and every cell compared (what verify does without its row-by-row path).
//   undo_cell_vs_memcpy: memcpy time over the time of one undo of a cell edit
//     that folds another pending edit (one copy, one re-index).
#include <cstring>
#include <random>
#include <string>

#include "document/csv_document.h"
#include "harness.h"

namespace qv::bench {

static SharedBytes sampleDocument(std::size_t size) {
  std::mt19937 rng(7);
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
        if (rng() % 3 == 0) text += ", more";
        text += '"';
      } else {
        text += w;
      }
    }
    text += rng() % 2 ? "\r\n" : "\n";
  }
  return std::make_shared<const ByteBuffer>(
      ByteBuffer::copyOf(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

static void saveBenchmarks() {
  const SharedBytes file = sampleDocument(100u << 20);
  auto doc = CsvDocument::open(file, "bench.csv");
  std::mt19937 rng(11);
  for (int i = 0; i < 1000; ++i)
    doc->set(rng() % doc->rows(), rng() % doc->cols(), u"edited, " + std::u16string(1, u'a' + i % 26));

  Bytes dst(file->size());
  const double copy = bestSeconds([&] {
    std::memcpy(dst.data(), file->data(), file->size());
    keep(dst);
  });
  const double save = bestSeconds([&] {
    const SpliceSaveResult out = doc->spliceSave();
    const VerifyResult v = doc->verify(out.out->view(), out.marks);
    if (!v.ng.empty()) std::abort();
    keep(v);
  });
  const double saveWhole = bestSeconds([&] {
    const SpliceSaveResult out = doc->spliceSave();
    const VerifyResult v = verifyFullIndex(*doc, out.out->view(), out.marks);
    if (!v.ng.empty()) std::abort();
    keep(v);
  }, 3);
  report("save_verify_vs_memcpy", copy / save);
  report("save_verify_full_index_vs_memcpy", copy / saveWhole);

  // Each round: two cell edits, then one undo, which gives the second cell its
  // bytes back and folds the first into a new buffer.
  doc->materialize();
  std::size_t round = 0;
  double undo = 1e300;
  for (int i = 0; i < 7; ++i, ++round) {
    doc->set(round % doc->rows(), 1, u"pending " + std::u16string(1, u'a' + round % 26));
    doc->set((round * 7919 + 13) % doc->rows(), 2, u"undone");
    undo = std::min(undo, bestSeconds([&] { doc->undo(); }, 1));
  }
  report("undo_cell_vs_memcpy", copy / undo);
}

QV_BENCH_GROUP("save", saveBenchmarks);

}  // namespace qv::bench
