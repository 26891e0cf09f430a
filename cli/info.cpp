// qv info: what the editor's status bar and a careful reader would want to
// know about a file before editing it.
#include <cstdio>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "load.h"
#include "text.h"

namespace qv::cli {

namespace {

constexpr std::size_t kListed = 10;  // places named per kind; the count covers all

// Things counted, with the first few places they occur.
struct Tally {
  std::size_t count = 0;
  std::vector<std::string> first;
  void add(const std::string& place) {
    if (count++ < kListed) first.push_back(place);
  }
};

struct Facts {
  Tally shortRows;    // rows with fewer fields than the widest row ("3")
  Tally afterQuote;   // quoted fields with bytes after their closing quote ("B2")
  std::string unclosed;  // the field whose quote is never closed, or empty
};

Facts gather(const CsvDocument& doc) {
  Facts facts;
  const CsvIndex& idx = doc.idx;
  for (std::size_t r = 0; r < idx.rows(); ++r) {
    const std::size_t fields = idx.fieldCount(r);
    if (fields < idx.cols()) facts.shortRows.add(std::to_string(r + 1));
    for (std::size_t c = 0; c < fields; ++c) {
      const CellSpan s = *idx.span(r, c);
      if (!s.quoted) continue;
      if (s.cEnd == s.end) facts.unclosed = cellName(r, c);
      else if (s.cEnd + 1 < s.end) facts.afterQuote.add(cellName(r, c));
    }
  }
  return facts;
}

std::string listed(const Tally& t, bool json) {
  std::string out;
  for (const auto& place : t.first) {
    if (!out.empty()) out += json ? "," : ", ";
    out += json ? jsonString(place) : place;
  }
  if (json) return "{\"count\":" + std::to_string(t.count) + ",\"first\":[" + out + "]}";
  if (t.count == 0) return "0";
  return std::to_string(t.count) + " (" + out + (t.count > t.first.size() ? ", …" : "") + ")";
}

}  // namespace

void runInfo(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding"}, {"--json"}, 1, 1});
  const std::string& path = args.positional[0];
  const auto doc = load(path, args.value("--encoding"), nullptr, args.value(kDelimiterOption));
  const Facts facts = gather(*doc);
  if (args.has("--json")) {
    std::printf(
        "{\"file\":%s,\"encoding\":%s,\"label\":%s,\"bom\":%s,\"delimiter\":%s,\"delimiterName\":%s,"
        "\"delimiterGuessed\":%s,\"eol\":\"%s\",\"bytes\":%zu,\"rows\":%zu,"
        "\"cols\":%zu,\"shortRows\":%s,\"bytesAfterQuote\":%s,\"unclosedQuote\":%s}\n",
        jsonString(path).c_str(), jsonString(doc->enc.name).c_str(), jsonString(doc->enc.label).c_str(),
        doc->enc.bom ? "true" : "false", jsonString(std::string(1, char(doc->delimiter()))).c_str(),
        jsonString(delimiterName(doc->delimiter())).c_str(), doc->delim.guessed ? "true" : "false",
        std::string(eolName(doc->idx.eol())).c_str(), doc->u8->size(),
        doc->rows(), doc->cols(), listed(facts.shortRows, true).c_str(), listed(facts.afterQuote, true).c_str(),
        facts.unclosed.empty() ? "null" : jsonString(facts.unclosed).c_str());
    return;
  }
  std::printf("エンコーディング: %s\n", doc->enc.label.c_str());
  std::printf("%s\n", doc->enc.bom ? "BOM: あり" : "BOM: なし");
  std::printf("区切り: %s%s\n", delimiterLabel(doc->delimiter()).c_str(), doc->delim.guessed ? "(推定)" : "");
  std::printf("改行: %s\n", eolLabel(doc->idx.eol()).c_str());
  std::printf("サイズ: %zu バイト\n", doc->u8->size());
  std::printf("行数: %zu\n", doc->rows());
  std::printf("列数: %zu\n", doc->cols());
  std::printf("短い行: %s\n", listed(facts.shortRows, false).c_str());
  std::printf("閉じ引用符の後にバイトがあるフィールド: %s\n", listed(facts.afterQuote, false).c_str());
  std::printf("閉じていない引用符: %s\n", facts.unclosed.empty() ? "なし" : ("あり (" + facts.unclosed + ")").c_str());
}

}  // namespace qv::cli
