#include "document/row_splice.h"

#include <algorithm>

namespace qv {

namespace {

struct Piece {
  std::uint32_t from, to;
  Bytes inserted;
};

bool isBreak(int byte) { return byte == '\r' || byte == '\n'; }

}  // namespace

Outcome spliceRows(CsvDocument& doc, const std::vector<std::size_t>& deleted, const std::vector<RowsBefore>& inserted) {
  bool anything = !deleted.empty();
  for (const RowsBefore& in : inserted) anything = anything || !in.rows.empty();
  if (!anything) return Outcome::Unchanged;
  if (!foldPending(doc)) return Outcome::OutOfMemory;
  const std::size_t rows = doc.rows();
  const ByteView body = doc.body();
  const auto size = static_cast<std::uint32_t>(body.size());
  auto startOf = [&](std::size_t row) { return row < rows ? doc.rowStart(row) : size; };
  for (const RowsBefore& in : inserted)
    if (in.before >= rows && !in.rows.empty() && endsInOpenQuote(doc)) return Outcome::Unchanged;

  // Runs of deleted rows and the places of inserted ones, by position; an
  // insert at the start of a deleted run goes first.
  std::vector<Piece> pieces;
  std::size_t d = 0, i = 0;
  const Bytes eol = doc.eolBytes();
  std::uint64_t grown = 0;
  while (d < deleted.size() || i < inserted.size()) {
    const bool takeInsert = i < inserted.size() && (d == deleted.size() || inserted[i].before <= deleted[d]);
    if (takeInsert) {
      Bytes bytes;
      for (const Bytes& row : inserted[i].rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        bytes.insert(bytes.end(), eol.begin(), eol.end());
      }
      grown += bytes.size();
      const std::uint32_t at = startOf(inserted[i++].before);
      pieces.push_back({at, at, std::move(bytes)});
    } else {
      const std::size_t first = deleted[d];
      std::size_t last = first;
      while (++d < deleted.size() && deleted[d] == last + 1) ++last;
      if (first >= rows) continue;
      pieces.push_back({startOf(first), startOf(std::min(last + 1, rows)), {}});
    }
  }
  if (grown > kMaxBodyBytes - body.size()) return Outcome::OutOfMemory;

  EditOp op;
  for (std::size_t k = 0; k < pieces.size();) {
    Piece cur = std::move(pieces[k++]);
    while (k < pieces.size() && pieces[k].from <= cur.to) {
      cur.to = std::max(cur.to, pieces[k].to);
      cur.inserted.insert(cur.inserted.end(), pieces[k].inserted.begin(), pieces[k].inserted.end());
      ++k;
    }
    const int prev = cur.from > 0 ? body[cur.from - 1] : -1;
    Bytes bytes;
    // After a last row without a line break, the rows begin on a line of their own.
    if (!cur.inserted.empty() && prev >= 0 && !isBreak(prev)) bytes = eol;
    // An empty first row right after a CR would join it as one CR LF line
    // break; later rows follow the document's own line breaks.
    const int before = !bytes.empty() ? bytes.back() : prev;
    if (!cur.inserted.empty() && cur.inserted[0] == '\n' && before == '\r') bytes.insert(bytes.end(), {'"', '"'});
    bytes.insert(bytes.end(), cur.inserted.begin(), cur.inserted.end());
    const int last = !bytes.empty() ? bytes.back() : prev;
    if (cur.to < size && body[cur.to] == '\n' && last == '\r') bytes.insert(bytes.end(), {'"', '"'});
    const ByteView removed = body.subspan(cur.from, cur.to - cur.from);
    op.splices.push_back(RecordedSplice{cur.from, Bytes(removed.begin(), removed.end()), std::move(bytes)});
  }
  return commitOp(doc, std::move(op)) ? Outcome::Changed : Outcome::OutOfMemory;
}

}  // namespace qv
