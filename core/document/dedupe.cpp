#include "document/dedupe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/journal_hooks.h"
#include "encoding/decode.h"

namespace qv {
namespace {

bool asciiCompatible(Encoding e) { return e == Encoding::Utf8 || e == Encoding::ShiftJis || e == Encoding::EucJp; }

// Reads a row's key as one text that two rows share exactly when their
// values in the key columns are equal. Two forms, told apart by the first
// unit: 0, then the values joined by the delimiter (when no value holds the
// delimiter, so that the join can be split again); 1, then each value's
// length in two code units and the value.
//
// With every column as the key, a row without a quote that nobody edited is
// decoded in one go: the decoders read an ASCII delimiter the same inside a
// row as between fields (an invalid sequence before it gives U+FFFD and
// leaves the delimiter), so its text is the join of its values; a short row
// is padded with delimiters.
class KeyReader {
 public:
  KeyReader(const CsvDocument& doc, const std::vector<std::uint32_t>& keys)
      : doc_(doc), body_(doc.body()), ascii_(asciiCompatible(doc.decoder)), delim_(doc.idx.delim()) {
    if (keys.empty()) {
      for (std::size_t c = 0; c < doc.cols(); ++c) keys_.push_back(static_cast<std::uint32_t>(c));
      // Shift_JIS trail bytes from 0x40 on could read as a delimiter there.
      whole_ = ascii_ && delim_ < 0x80 && (doc.decoder != Encoding::ShiftJis || delim_ < 0x40);
    } else {
      keys_ = keys;
    }
    if (!doc.edits.empty()) {
      edited_.assign(doc.rows(), false);
      for (const CellTexts::At& at : doc.edits.inOrder())
        if (at.r < edited_.size()) edited_[at.r] = true;
    }
  }

  void read(std::size_t r, std::u16string& out) {
    out.clear();
    if (whole_ && (edited_.empty() || !edited_[r]) && wholeRow(r, out)) return;
    values_.clear();
    ends_.clear();
    bool joinable = true;
    const std::size_t n = doc_.idx.fieldCount(r);
    const bool edited = !edited_.empty() && edited_[r];
    for (const std::uint32_t c : keys_) {
      const std::optional<std::u16string_view> text = edited ? doc_.edits.find(r, c) : std::nullopt;
      if (text) values_.append(*text);
      else if (c < n) stored(r, c, values_);
      ends_.push_back(values_.size());
    }
    joinable = values_.find(static_cast<char16_t>(delim_)) == std::u16string::npos;
    std::size_t from = 0;
    if (joinable) {
      out.push_back(u'\0');
      for (std::size_t k = 0; k < ends_.size(); ++k) {
        if (k) out.push_back(static_cast<char16_t>(delim_));
        out.append(values_, from, ends_[k] - from);
        from = ends_[k];
      }
      return;
    }
    out.push_back(u'\1');
    for (const std::size_t end : ends_) {
      const std::size_t len = end - from;
      out.push_back(static_cast<char16_t>(len >> 16));
      out.push_back(static_cast<char16_t>(len & 0xFFFF));
      out.append(values_, from, len);
      from = end;
    }
  }

 private:
  bool wholeRow(std::size_t r, std::u16string& out) {
    const std::size_t n = doc_.idx.fieldCount(r);
    if (n == 0) return false;
    const std::uint32_t from = doc_.idx.rowStart(r), to = doc_.idx.span(r, n - 1)->end;
    const std::uint8_t* p = body_.data() + from;
    if (std::memchr(p, '"', to - from)) return false;
    out.push_back(u'\0');
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < to - from; ++i) any |= p[i];
    if (any < 0x80) {
      const std::size_t at = out.size();
      out.resize(at + (to - from));
      for (std::size_t i = 0; i < to - from; ++i) out[at + i] = p[i];
    } else {
      decodeAppend(doc_.decoder, ByteView(p, to - from), out);
    }
    out.append(keys_.size() > n ? keys_.size() - n : 0, static_cast<char16_t>(delim_));
    return true;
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
  const std::uint8_t delim_;
  bool whole_ = false;
  std::vector<bool> edited_;
  std::vector<std::uint32_t> keys_;
  std::u16string values_;
  std::vector<std::size_t> ends_;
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
  // Open addressing, one word a slot: the hash's upper half, and the number
  // of the row that holds the key plus one (0: a free slot).
  std::size_t slots = 16;
  while (slots < 2 * (rows - headerRows)) slots <<= 1;
  std::vector<std::uint64_t> table(slots, 0);
  std::u16string key, other;
  for (std::size_t r = headerRows; r < rows; ++r) {
    reader.read(r, key);
    const std::uint64_t h = hashOf(key);
    const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
    std::size_t i = static_cast<std::size_t>(h) & (slots - 1);
    bool duplicate = false;
    while (table[i] != 0) {
      if ((table[i] & 0xFFFFFFFF00000000ull) == tag) {
        reader.read(static_cast<std::size_t>((table[i] & 0xFFFFFFFFull) - 1), other);
        if (other == key) {
          duplicate = true;
          break;
        }
      }
      i = (i + 1) & (slots - 1);
    }
    if (duplicate) out.push_back(static_cast<std::uint32_t>(r));
    else table[i] = tag | (static_cast<std::uint64_t>(r) + 1);
  }
  return out;
}

Outcome deleteRowList(CsvDocument& doc, const std::vector<std::uint32_t>& rows) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::DeleteRowList);
    journalRuns(j, rows);
  });
  if (rows.empty()) return Outcome::Unchanged;
  // A fold declined (characters the encoding lacks) changes nothing.
  if (!foldPending(doc)) return doc.foldRefusal ? Outcome::Refused : Outcome::OutOfMemory;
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
