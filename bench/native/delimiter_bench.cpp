// Delimiter detection reads a bounded sample: on a 100 MB file it must cost
// next to nothing against opening the file (which detects it too).
#include <cstdlib>
#include <random>
#include <string>

#include "csv/delimiter.h"
#include "document/csv_document.h"
#include "harness.h"

namespace qv::bench {

static void delimiterBenchmarks() {
  // A European export: semicolons, decimal commas, quoted texts holding both.
  std::mt19937 rng(11);
  const char* words[] = {"12,50", "Müller", "\"Weg 3; 2. OG\"", "2024-06-01", "-850,00", "\"a, b\"", "", "x"};
  std::string text = "Datum;Text;Betrag;Saldo;Notiz;Ort\r\n";
  text.reserve((100u << 20) + 256);
  while (text.size() < (100u << 20)) {
    for (int c = 0; c < 6; ++c) {
      if (c) text += ';';
      text += words[rng() % 8];
    }
    text += "\r\n";
  }
  const SharedBytes bytes = std::make_shared<const ByteBuffer>(
      ByteBuffer::copyOf(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  DelimiterInfo found;
  const double detect = bestSeconds([&] {
    found = detectDelimiter(bytes->view(), "export.csv");
    keep(found);
  }, 15);
  std::unique_ptr<CsvDocument> doc;
  for (int i = 0; i < 2; ++i) doc = CsvDocument::open(bytes, "export.csv");
  const double open = bestSeconds([&] {
    doc = CsvDocument::open(bytes, "export.csv");
    keep(doc);
  }, 5);
  if (found.byte != ';' || !doc || doc->delimiter() != ';' || doc->cols() != 6) {
    std::fprintf(stderr, "detect_delimiter_100mb_vs_open: the file was not read as semicolon-separated\n");
    std::exit(1);
  }
  report("detect_delimiter_100mb_vs_open", detect / open);
  if (std::getenv("QV_BENCH_SECONDS")) std::printf("detect %.6f s, open %.6f s\n", detect, open);
}

QV_BENCH_GROUP("delimiter", delimiterBenchmarks);

}  // namespace qv::bench
