// libFuzzer target: every scanner must index any input exactly as the
// byte-at-a-time reference does, in fresh memory and in the memory of an
// earlier index, in one piece and in small pieces on one or two threads. The
// first byte picks the delimiter (and whether the bytes are Shift_JIS, whose
// second bytes can be the delimiter's); the last one where a body is cut in two.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "csv/csv_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::Dialect delim(',');
  if (size > 0 && data[0] >= 0xF0) {
    static constexpr qv::Dialect kOthers[] = {{'\t'},       {';'},       {'|'},        {' '},
                                              {'|', true}, {'^', true}, {'\\', true}, {',', true}};
    delim = kOthers[data[0] & 7];
    ++data;
    --size;
  }
  const qv::ByteView body(data, size);
  const qv::PlainIndex reference = qv::indexCsvPlain(body, delim);
  const auto portable = qv::tryIndexCsv(body, delim, nullptr, qv::IndexScanner::Portable);
  if (!portable || qv::expand(*portable) != reference) std::abort();
  for (auto scanner : {qv::IndexScanner::Avx2, qv::IndexScanner::Avx512, qv::IndexScanner::Avx512Vbmi2,
                       qv::IndexScanner::Simd128}) {
    if (!qv::scannerAvailable(scanner)) continue;
    const auto fast = qv::tryIndexCsv(body, delim, nullptr, scanner);
    if (!fast || !(*fast == *portable)) std::abort();
  }
  // Pieces of one to three blocks, so that short inputs have joints too: on
  // one thread with every scanner, and on two with one scanner, picked by the
  // input (a thread per run is slow under the sanitizers), with the body cut
  // in two at a block the last byte picks.
  const std::size_t pieceBytes = 64 * (1 + size % 3);
  const std::size_t cut = size ? 64 * (data[size - 1] % (size / 64 + 1)) + 1 : 1;
  const qv::IndexScanner all[] = {qv::IndexScanner::Portable, qv::IndexScanner::Avx2, qv::IndexScanner::Avx512,
                                  qv::IndexScanner::Avx512Vbmi2, qv::IndexScanner::Simd128};
  std::size_t available = 0, seen = 0;
  for (auto scanner : all) available += qv::scannerAvailable(scanner);
  for (auto scanner : all) {
    if (!qv::scannerAvailable(scanner)) continue;
    const bool twoThreads = seen++ == (size / 3) % available;
    for (const qv::IndexSplit split : {qv::IndexSplit{SIZE_MAX, pieceBytes}, qv::IndexSplit{0, pieceBytes, cut}}) {
      if (split.twoThreadsFrom == 0 && !twoThreads) continue;
      const auto pieces = qv::tryIndexCsv(body, delim, nullptr, scanner, nullptr, split);
      if (!pieces || !(*pieces == *portable)) std::abort();
    }
  }
  // Built in the memory of the index of the previous input, as a document
  // re-indexes after an edit: nothing of that index may show through.
  static std::optional<qv::CsvIndex> previous;
  std::optional<qv::CsvIndex> recycled = qv::tryIndexCsv(body, delim, nullptr, qv::IndexScanner::Auto,
                                                         previous ? &*previous : nullptr);
  if (!recycled || !(*recycled == *portable)) std::abort();
  if (previous && (previous->rows() || previous->totalFields())) std::abort();
  previous = std::move(recycled);
  return 0;
}
