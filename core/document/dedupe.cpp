#include "document/dedupe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "encoding/decode.h"

namespace qv {
namespace {

bool asciiCompatible(Encoding e) { return e == Encoding::Utf8 || e == Encoding::ShiftJis || e == Encoding::EucJp; }

// Reads a row's key as one text: each value's length in two code units,
// then the value, so that no two different lists of values read alike.
class KeyReader {
 public:
  KeyReader(const CsvDocument& doc, const std::vector<std::uint32_t>& keys)
      : doc_(doc), body_(doc.body()), ascii_(asciiCompatible(doc.decoder)), edited_(!doc.edits.empty()) {
    if (keys.empty()) {
      for (std::size_t c = 0; c < doc.cols(); ++c) keys_.push_back(static_cast<std::uint32_t>(c));
    } else {
      keys_ = keys;
    }
  }

  void read(std::size_t r, std::u16string& out) {
    out.clear();
    const std::size_t n = doc_.idx.fieldCount(r);
    for (const std::uint32_t c : keys_) {
      const std::size_t at = out.size();
      out.append(2, u'\0');
      if (edited_) {
        if (const auto text = doc_.edits.find(r, c)) {
          out.append(*text);
          length(out, at);
          continue;
        }
      }
      if (c < n) stored(r, c, out);
      length(out, at);
    }
  }

 private:
  static void length(std::u16string& out, std::size_t at) {
    const std::size_t len = out.size() - at - 2;
    out[at] = static_cast<char16_t>(len >> 16);
    out[at + 1] = static_cast<char16_t>(len & 0xFFFF);
  }

  void stored(std::size_t r, std::size_t c, std::u16string& out) {
    const CellSpan span = *doc_.idx.span(r, c);
    const std::uint8_t* p = body_.data() + span.cStart;
    const std::size_t n = span.cEnd - span.cStart;
    const std::size_t from = out.size();
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= p[i];
    if (ascii_ && any < 0x80) {
      out.resize(from + n);
      for (std::size_t i = 0; i < n; ++i) out[from + i] = p[i];
    } else {
      decodeAppend(doc_.decoder, ByteView(p, n), out);
    }
    if (span.quoted) {
      // Doubled quotes read as one.
      auto read = std::find(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), u'"');
      auto write = read;
      while (read != out.end()) {
        const char16_t u = *read++;
        *write++ = u;
        if (u == u'"' && read != out.end() && *read == u'"') ++read;
      }
      out.erase(write, out.end());
    }
  }

  const CsvDocument& doc_;
  const ByteView body_;
  const bool ascii_;
  const bool edited_;
  std::vector<std::uint32_t> keys_;
};

std::uint64_t hashOf(const std::u16string& s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  const char16_t* p = s.data();
  std::size_t n = s.size(), i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h | 1;  // 0 marks a free slot
}

}  // namespace

std::vector<std::uint32_t> duplicateRows(const CsvDocument& doc, const std::vector<std::uint32_t>& keys,
                                         std::size_t headerRows) {
  std::vector<std::uint32_t> out;
  const std::size_t rows = doc.rows();
  if (headerRows >= rows) return out;
  KeyReader reader(doc, keys);
  // Open addressing: a slot holds a row's hash and the row's number.
  std::size_t slots = 16;
  while (slots < 2 * (rows - headerRows)) slots <<= 1;
  std::vector<std::uint64_t> hashes(slots, 0);
  std::vector<std::uint32_t> firsts(slots, 0);
  std::u16string key, other;
  for (std::size_t r = headerRows; r < rows; ++r) {
    reader.read(r, key);
    const std::uint64_t h = hashOf(key);
    std::size_t i = static_cast<std::size_t>(h) & (slots - 1);
    bool duplicate = false;
    while (hashes[i] != 0) {
      if (hashes[i] == h) {
        reader.read(firsts[i], other);
        if (other == key) {
          duplicate = true;
          break;
        }
      }
      i = (i + 1) & (slots - 1);
    }
    if (duplicate) {
      out.push_back(static_cast<std::uint32_t>(r));
    } else {
      hashes[i] = h;
      firsts[i] = static_cast<std::uint32_t>(r);
    }
  }
  return out;
}

Outcome deleteRowList(CsvDocument& doc, const std::vector<std::uint32_t>& rows) {
  if (rows.empty()) return Outcome::Unchanged;
  if (!foldPending(doc)) return Outcome::OutOfMemory;
  const std::size_t count = doc.rows();
  const ByteView body = doc.body();
  EditOp op;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] + 1) ++j;
    const std::size_t first = rows[i], last = rows[j - 1];
    if (last >= count) break;
    const std::uint32_t from = doc.rowStart(first);
    const std::uint32_t to = last + 1 < count ? doc.rowStart(last + 1) : static_cast<std::uint32_t>(body.size());
    Bytes inserted;
    // An empty row after the removed ones would otherwise join a CR before them.
    if (to < body.size() && from > 0 && body[to] == '\n' && body[from - 1] == '\r') inserted = {'"', '"'};
    const ByteView removed = body.subspan(from, to - from);
    op.splices.push_back(RecordedSplice{from, Bytes(removed.begin(), removed.end()), std::move(inserted)});
    i = j;
  }
  op.removedRows = rows;
  return commitOp(doc, std::move(op)) ? Outcome::Changed : Outcome::OutOfMemory;
}

}  // namespace qv
