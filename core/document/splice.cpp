// The splice engine: pending edits become replacements of whole cell spans,
// and every new buffer is the old one with only those spans replaced. The save
// path builds its output that way and checks it before anything is written.
#include <algorithm>
#include <cstring>

#include "document/csv_document.h"

namespace qv {

namespace {

// Hands the spliced result to `take` stretch by stretch, in order: the head,
// then the body with the sorted splices applied.
template <class Take>
void forEachSplicedPiece(ByteView head, ByteView body, const std::vector<ByteSplice>& sorted, Take&& take) {
  const auto bodyLen = static_cast<std::uint32_t>(body.size());
  take(head);
  std::uint32_t cursor = 0;
  for (const ByteSplice& s : sorted) {
    const std::uint32_t start = std::min(s.start, bodyLen);
    const std::uint32_t end = std::clamp(s.end, start, bodyLen);
    if (start > cursor) take(body.subspan(cursor, start - cursor));
    take(ByteView(s.bytes.data(), s.bytes.size()));
    cursor = std::max(cursor, end);
  }
  take(body.subspan(cursor));
}

}  // namespace

SharedBytes spliceBytes(ByteView head, ByteView body, const std::vector<ByteSplice>& sorted) {
  // One pass to size the output, one to fill it.
  std::size_t total = 0;
  forEachSplicedPiece(head, body, sorted, [&total](ByteView piece) { total += piece.size(); });
  ByteBuffer out = ByteBuffer::allocate(total);
  if (out.size() != total) return nullptr;
  std::uint8_t* w = out.data();
  forEachSplicedPiece(head, body, sorted, [&w](ByteView piece) {
    if (!piece.empty()) std::memcpy(w, piece.data(), piece.size());
    w += piece.size();
  });
  return std::make_shared<const ByteBuffer>(std::move(out));
}

bool sameAsSpliced(ByteView head, ByteView body, const std::vector<ByteSplice>& sorted, ByteView bytes) {
  std::size_t at = 0;
  bool same = true;
  forEachSplicedPiece(head, body, sorted, [&](ByteView piece) {
    if (!same) return;
    same = piece.size() <= bytes.size() - at &&
           (piece.empty() || std::memcmp(piece.data(), bytes.data() + at, piece.size()) == 0);
    at += piece.size();
  });
  return same && at == bytes.size();
}

bool loneEmptyFieldVanishes(ByteView body, std::uint32_t start, std::uint32_t end) {
  if (end >= body.size()) return true;
  return start > 0 && body[start - 1] == '\r' && body[end] == '\n';
}

namespace {

void sortSplices(std::vector<ByteSplice>& splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const ByteSplice& a, const ByteSplice& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
}

std::uint32_t rowEnd(const CsvIndex& idx, std::size_t row) {
  const std::size_t n = idx.fieldCount(row);
  return n ? idx.span(row, n - 1)->end : idx.rowStart(row);
}

ByteView spanBytes(ByteView body, const CellSpan& s) { return body.subspan(s.start, s.end - s.start); }

bool sameBytes(ByteView a, ByteView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

std::string problem(std::size_t row, std::size_t col, const char* what) {
  return cellKey(row, col) + ": " + what;
}

constexpr const char* kMissing = "行/列欠落";
constexpr const char* kDiffers = "バイト差異";

// Cells of row `row` of `old` against row `outRow` of `out` (whose body
// starts `shift` bytes into outBody), skipping the columns in skip (ascending).
void compareRow(const CsvIndex& old, ByteView oldBody, std::size_t row, const CsvIndex* out,
                ByteView outBody, std::size_t outRow, const std::vector<std::size_t>& skip,
                VerifyResult& result) {
  auto skipIt = skip.begin();
  for (std::size_t c = 0, n = old.fieldCount(row); c < n; ++c) {
    while (skipIt != skip.end() && *skipIt < c) ++skipIt;
    if (skipIt != skip.end() && *skipIt == c) continue;
    const std::optional<CellSpan> theirs = out ? out->span(outRow, c) : std::nullopt;
    if (!theirs) {
      result.ng.push_back(problem(row, c, kMissing));
      continue;
    }
    ++result.checked;
    if (!sameBytes(spanBytes(oldBody, *old.span(row, c)), spanBytes(outBody, *theirs)))
      result.ng.push_back(problem(row, c, kDiffers));
  }
}

// The marked cells as (row, column), sorted.
using CellKeys = std::vector<std::pair<std::size_t, std::size_t>>;

CellKeys keysOf(const std::vector<CellMark>& marks) {
  CellKeys keys;
  keys.reserve(marks.size());
  for (const CellMark& m : marks) keys.emplace_back(m.r, m.c);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The columns of `row` among keys, starting the search at `at` (advanced).
std::vector<std::size_t> columnsOfRow(const CellKeys& keys, std::size_t& at, std::size_t row) {
  std::vector<std::size_t> cols;
  while (at < keys.size() && keys[at].first < row) ++at;
  while (at < keys.size() && keys[at].first == row) cols.push_back(keys[at++].second);
  return cols;
}

// The straightforward check: index the whole output and compare every
// unmarked cell with the cell at the same row and column.
VerifyResult verifyWhole(const CsvIndex& old, ByteView oldBody, ByteView outBody, const CellKeys& keys) {
  VerifyResult result;
  const std::optional<CsvIndex> out = tryIndexCsv(outBody);
  std::size_t at = 0;
  for (std::size_t r = 0; r < old.rows(); ++r) {
    const std::vector<std::size_t> skip = columnsOfRow(keys, at, r);
    compareRow(old, oldBody, r, out ? &*out : nullptr, outBody, r, skip, result);
  }
  return result;
}

// The same answer in about one comparison pass, for an output that is the old
// body with only the marked rows changed. Between marked rows the output must
// hold the old bytes exactly: a stretch of identical bytes that begins at a
// row start is indexed identically, so its cells need no comparison. Each
// marked row is indexed by itself, and must end with a line break exactly
// where the next unchanged stretch begins, so that the rows after it are
// still read from a row start. Anything else (the marks do not describe the
// output, a row was swallowed or split) returns none, and the caller falls
// back to verifyWhole, which then reports each difference.
std::optional<VerifyResult> verifyByRows(const CsvIndex& old, ByteView oldBody, ByteView outBody,
                                         const std::vector<CellMark>& marks, const CellKeys& keys) {
  // How much each marked row grows or shrinks, as the marks say.
  std::vector<std::pair<std::size_t, std::int64_t>> rowDelta;  // (row, delta), by row
  for (const CellMark& m : marks) {
    if (m.r >= old.rows() || m.end < m.start) return std::nullopt;
    rowDelta.emplace_back(m.r, std::int64_t(m.bytes.size()) - std::int64_t(m.end - m.start));
  }
  std::sort(rowDelta.begin(), rowDelta.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  VerifyResult result;
  std::size_t fieldsInMarkedRows = 0;
  std::int64_t shift = 0;          // output position minus old position
  std::uint32_t oldFrom = 0;       // start of the next unchanged stretch, old side
  std::size_t keyAt = 0;
  const std::int64_t outLen = std::int64_t(outBody.size());
  const auto sameStretch = [&](std::uint32_t oldTo) {
    const std::int64_t outFrom = std::int64_t(oldFrom) + shift;
    const std::int64_t outTo = std::int64_t(oldTo) + shift;
    if (outFrom < 0 || outTo > outLen) return false;
    return sameBytes(oldBody.subspan(oldFrom, oldTo - oldFrom),
                     outBody.subspan(std::size_t(outFrom), oldTo - oldFrom));
  };

  for (std::size_t i = 0; i < rowDelta.size();) {
    const std::size_t row = rowDelta[i].first;
    std::int64_t delta = 0;
    for (; i < rowDelta.size() && rowDelta[i].first == row; ++i) delta += rowDelta[i].second;

    const std::uint32_t oldStart = old.rowStart(row);
    if (!sameStretch(oldStart)) return std::nullopt;
    const bool lastRow = row + 1 == old.rows();
    const std::uint32_t oldNext = lastRow ? std::uint32_t(oldBody.size()) : old.rowStart(row + 1);
    const std::int64_t outStart = std::int64_t(oldStart) + shift;
    const std::int64_t outNext = std::int64_t(oldNext) + shift + delta;
    if (outNext < outStart || outNext > outLen || (lastRow && outNext != outLen)) return std::nullopt;
    // A CR just before the row with an LF as its first byte would join them.
    if (outStart > 0 && outStart < outLen && outBody[outStart - 1] == '\r' && outBody[outStart] == '\n')
      return std::nullopt;

    const ByteView piece = outBody.subspan(std::size_t(outStart), std::size_t(outNext - outStart));
    const std::optional<CsvIndex> local = tryIndexCsv(piece);
    if (!local || local->rows() < 1) return std::nullopt;
    if (!lastRow) {
      // Exactly one row, closed by a line break that ends where the next stretch begins.
      if (local->rows() != 1) return std::nullopt;
      const std::size_t e = rowEnd(*local, 0);
      const std::size_t breakLen = piece.size() - e;
      if (breakLen == 0 || breakLen > 2) return std::nullopt;
      if (breakLen == 1 && piece[e] != '\n' && piece[e] != '\r') return std::nullopt;
      if (breakLen == 2 && !(piece[e] == '\r' && piece[e + 1] == '\n')) return std::nullopt;
      if (piece[e + breakLen - 1] == '\r' && std::size_t(outNext) < outBody.size() &&
          outBody[std::size_t(outNext)] == '\n')
        return std::nullopt;
    }
    const std::vector<std::size_t> skip = columnsOfRow(keys, keyAt, row);
    compareRow(old, oldBody, row, &*local, piece, 0, skip, result);
    fieldsInMarkedRows += old.fieldCount(row);
    shift += delta;
    oldFrom = oldNext;
  }
  if (std::int64_t(oldBody.size()) + shift != outLen || !sameStretch(std::uint32_t(oldBody.size())))
    return std::nullopt;
  result.checked += old.totalFields() - fieldsInMarkedRows;
  return result;
}

}  // namespace

std::vector<CellMark> CsvDocument::pendingMarks() const {
  std::vector<CellMark> marks;
  marks.reserve(edits.size());
  edits.forEach([&](CellKey key, std::u16string_view text) {
    const std::size_t r = keyRow(key), c = keyCol(key);
    if (r >= rows()) return;
    CellMark m{r, c, 0, 0, fieldBytes(text)};
    if (const std::optional<CellSpan> span = idx.span(r, c)) {
      m.start = span->start;
      m.end = span->end;
    } else {
      m.start = m.end = rowEnd(idx, r);
    }
    marks.push_back(std::move(m));
  });
  std::sort(marks.begin(), marks.end(), [](const CellMark& a, const CellMark& b) {
    return a.start != b.start ? a.start < b.start : a.c < b.c;
  });
  const std::uint8_t delim = idx.delim();
  for (std::size_t i = 0; i < marks.size(); ++i) {
    CellMark& m = marks[i];
    const std::size_t fields = idx.fieldCount(m.r);
    if (m.c >= fields) {
      // Past the end of a short row: the delimiters from the row's last field,
      // or from the previous such mark of the row, up to this column.
      const std::size_t from = i > 0 && marks[i - 1].r == m.r && marks[i - 1].c >= fields
                                   ? marks[i - 1].c
                                   : fields - 1;
      m.bytes.insert(m.bytes.begin(), m.c - from, delim);
      continue;
    }
    // A row must not disappear because its only field became empty.
    const bool aloneInRow = fields == 1 && !(i + 1 < marks.size() && marks[i + 1].r == m.r);
    if (m.bytes.empty() && aloneInRow && loneEmptyFieldVanishes(body(), m.start, m.end)) m.bytes = {'"', '"'};
  }
  return marks;
}

SharedBytes CsvDocument::buildOutRaw(std::vector<ByteSplice> splices) const {
  sortSplices(splices);
  return spliceBytes(u8->view().first(off()), body(), splices);
}

SharedBytes CsvDocument::buildOut(const std::vector<CellMark>& marks) const {
  std::vector<ByteSplice> splices;
  splices.reserve(marks.size());
  for (const CellMark& m : marks) splices.push_back(ByteSplice{m.start, m.end, m.bytes});
  return buildOutRaw(std::move(splices));
}

namespace {

// The buffer that one splice's bytes are a stretch of, when that buffer is
// already the whole result: the stretch sits where the splice puts it, and
// the bytes around it are those around the replaced range. Undo and redo of
// a sort find the buffer from before or after it that way, and the sort
// itself hands in the buffer it built.
SharedBytes spliceResultHeld(ByteView now, std::size_t off, const std::vector<ByteSplice>& splices) {
  if (splices.size() != 1) return nullptr;
  const ByteSplice& s = splices[0];
  const SharedBytes& held = s.bytes.buffer();
  if (!held || s.end < s.start || off + s.end > now.size()) return nullptr;
  const std::size_t at = off + s.start, tail = now.size() - (off + s.end);
  if (s.bytes.offset() != at || held->size() != at + s.bytes.size() + tail) return nullptr;
  const ByteView result = held->view();
  return sameBytes(result.first(at), now.first(at)) && sameBytes(result.last(tail), now.last(tail))
             ? held
             : nullptr;
}

}  // namespace

bool CsvDocument::replaceBytes(std::vector<ByteSplice> splices) {
  if (SharedBytes held = spliceResultHeld(u8->view(), off(), splices)) return takeBytes(std::move(held));
  sortSplices(splices);
  SharedBytes next = spliceBytes(u8->view().first(off()), body(), splices);
  return next && takeBytes(std::move(next));
}

bool CsvDocument::takeBytes(SharedBytes next) {
  std::optional<CsvIndex> nextIdx =
      tryIndexCsv(next->view().subspan(off()), ',', nullptr, IndexScanner::Auto, &spareIdx_);
  if (!nextIdx) return false;
  std::swap(idx, *nextIdx);
  spareIdx_ = std::move(*nextIdx);
  u8 = std::move(next);
  return true;
}

bool CsvDocument::materialize(std::vector<ByteSplice> extra) {
  std::vector<CellMark> marks = pendingMarks();
  std::vector<ByteSplice> splices;
  splices.reserve(marks.size() + extra.size());
  for (CellMark& m : marks) splices.push_back(ByteSplice{m.start, m.end, std::move(m.bytes)});
  for (ByteSplice& s : extra) splices.push_back(std::move(s));
  if (!replaceBytes(std::move(splices))) return false;
  // Folded edits are in the bytes now: even if a cell is later set back to a
  // text its new bytes show (which clears its marker), the bytes are no longer
  // the saved ones until recomputeClean finds them equal again.
  if (!marks.empty()) structDirty = true;
  edits.clear();
  return true;
}

SpliceSaveResult CsvDocument::spliceSave() const {
  SpliceSaveResult result;
  result.marks = pendingMarks();
  result.out = buildOut(result.marks);
  return result;
}

VerifyResult CsvDocument::verify(ByteView out, const std::vector<CellMark>& marks) const {
  // Only the byte-order mark of the output matters, and it is in its first bytes.
  const std::size_t bom = static_cast<std::size_t>(detectEncoding(out.first(std::min<std::size_t>(3, out.size()))).bom);
  const ByteView outBody = out.subspan(bom);
  const CellKeys keys = keysOf(marks);
  if (auto quick = verifyByRows(idx, body(), outBody, marks, keys)) return std::move(*quick);
  return verifyWhole(idx, body(), outBody, keys);
}

VerifyResult verifyFullIndex(const CsvDocument& doc, ByteView out, const std::vector<CellMark>& marks) {
  const std::size_t bom = static_cast<std::size_t>(detectEncoding(out.first(std::min<std::size_t>(3, out.size()))).bom);
  return verifyWhole(doc.idx, doc.body(), out.subspan(bom), keysOf(marks));
}

bool CsvDocument::markSaved(const SharedBytes& written) {
  if (!written) return false;
  // Compared with the content stretch by stretch: building the content
  // would hold a third copy of the file.
  std::vector<ByteSplice> splices;
  for (CellMark& m : pendingMarks()) splices.push_back(ByteSplice{m.start, m.end, std::move(m.bytes)});
  sortSplices(splices);
  if (!sameAsSpliced(u8->view().first(off()), body(), splices, written->view())) {
    // Changed while the write was under way: the file holds `written`, the
    // document something else. Only the baseline moves.
    origU8 = written;
    return false;
  }
  if (!takeBytes(written)) return false;
  origU8 = written;
  edits.clear();
  dirtyCells.clear();
  structDirty = false;
  undoStack.clear();
  redoStack.clear();
  pendingOps.clear();
  return true;
}

std::optional<ConvertResult> CsvDocument::convertSave(std::string_view label, bool bom) const {
  const std::shared_ptr<const ByteEncoder> target = buildEncoder(label);
  if (!target) return std::nullopt;
  const SharedBytes out = spliceSave().out;
  if (!out) return std::nullopt;
  const std::u16string text = decode(decoder, out->view().subspan(off()));
  ConvertResult result;
  result.lossy = target->unrepresentableCount(text);
  if (bom) result.out = bomBytes(label);
  target->encodeAppend(text, result.out);
  return result;
}

}  // namespace qv
