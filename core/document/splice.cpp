// The splice engine: pending edits become replacements of whole cell spans,
// and every new buffer is the old one with only those spans replaced. The save
// path builds its output that way and checks it before anything is written.
#include <algorithm>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "document/journal.h"
#include "document/csv_document.h"
#include "encoding/variants.h"

namespace qv {

namespace {

// Hands the spliced result to `take` stretch by stretch, in order: the head,
// then the body with the sorted splices applied.
template <class Splices, class Take>
void forEachSplicedPiece(ByteView head, ByteView body, const Splices& sorted, Take&& take) {
  const auto bodyLen = static_cast<std::uint32_t>(body.size());
  take(head);
  std::uint32_t cursor = 0;
  for (const auto& s : sorted) {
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

PlannedSave PlannedSave::of(SharedBytes source, std::size_t head, std::vector<CellMark> marks) {
  PlannedSave plan{std::move(source), head, std::move(marks), 0, {}};
  const ByteView all = plan.source->view();
  plan.resume.reserve(plan.marks.size());
  // The state before each mark, the way forEachSplicedPiece reaches it.
  const auto bodyLen = static_cast<std::uint32_t>(all.size() - head);
  std::uint32_t cursor = 0;
  std::size_t pos = head;
  for (const CellMark& m : plan.marks) {
    plan.resume.push_back({cursor, pos});
    const std::uint32_t start = std::min(m.start, bodyLen);
    const std::uint32_t end = std::clamp(m.end, start, bodyLen);
    if (start > cursor) pos += start - cursor;
    pos += m.bytes.size();
    cursor = std::max(cursor, end);
  }
  plan.size = pos + (bodyLen - cursor);
  return plan;
}

namespace {

// The output's pieces from one that holds or follows output offset `at` on,
// as forEachSplicedPiece gives them, each with its output offset, until
// `take` returns false.
template <class Take>
void forEachPlannedPieceFrom(const PlannedSave& plan, std::size_t at, Take&& take) {
  const ByteView all = plan.source->view();
  const ByteView body = all.subspan(plan.head);
  const auto bodyLen = static_cast<std::uint32_t>(body.size());
  // The last mark whose state lies at or before `at`; none: from the start.
  const auto after = std::upper_bound(plan.resume.begin(), plan.resume.end(), at,
                                      [](std::size_t x, const PlannedSave::Resume& r) { return x < r.pos; });
  std::size_t k = 0, pos = 0;
  std::uint32_t cursor = 0;
  if (after == plan.resume.begin()) {
    if (!take(all.first(plan.head), pos)) return;
    pos = plan.head;
  } else {
    k = std::size_t(after - plan.resume.begin()) - 1;
    cursor = plan.resume[k].cursor;
    pos = plan.resume[k].pos;
  }
  for (; k < plan.marks.size(); ++k) {
    const CellMark& m = plan.marks[k];
    const std::uint32_t start = std::min(m.start, bodyLen);
    const std::uint32_t end = std::clamp(m.end, start, bodyLen);
    if (start > cursor) {
      if (!take(body.subspan(cursor, start - cursor), pos)) return;
      pos += start - cursor;
    }
    if (!take(ByteView(m.bytes.data(), m.bytes.size()), pos)) return;
    pos += m.bytes.size();
    cursor = std::max(cursor, end);
  }
  take(body.subspan(cursor), pos);
}

}  // namespace

void PlannedSave::copy(std::size_t at, std::span<std::uint8_t> to) const {
  const std::size_t stop = at + to.size();
  forEachPlannedPieceFrom(*this, at, [&](ByteView piece, std::size_t pos) {
    const std::size_t from = std::max(pos, at), until = std::min(pos + piece.size(), stop);
    if (from < until) std::memcpy(to.data() + (from - at), piece.data() + (from - pos), until - from);
    return pos + piece.size() < stop;
  });
}

ByteView PlannedSave::unchanged(std::size_t at, std::size_t n) const {
  const ByteView all = source->view();
  ByteView found;
  forEachPlannedPieceFrom(*this, at, [&](ByteView piece, std::size_t pos) {
    const bool ofSource = !piece.empty() && piece.data() >= all.data() && piece.data() + piece.size() <= all.data() + all.size();
    if (ofSource && at >= pos && at + n <= pos + piece.size()) found = piece.subspan(at - pos, n);
    return pos + piece.size() <= at;
  });
  return found;
}

void PlannedSave::forEachPiece(const std::function<void(ByteView)>& take) const {
  forEachPlannedPieceFrom(*this, 0, [&](ByteView piece, std::size_t) {
    take(piece);
    return true;
  });
}

SharedBytes PlannedSave::whole() const {
  ByteBuffer out = ByteBuffer::allocate(size);
  if (out.size() != size) return nullptr;
  copy(0, std::span(out.data(), size));
  return std::make_shared<const ByteBuffer>(std::move(out));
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
  const std::optional<CsvIndex> out = tryIndexCsv(outBody, old.dialect());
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
// The output's body as a check reads it: held whole, or built from a planned
// save a stretch at a time.
class OutBody {
 public:
  explicit OutBody(ByteView whole) : whole_(whole), size_(whole.size()) {}
  explicit OutBody(const PlannedSave& plan) : plan_(&plan), size_(plan.size - plan.head) {}
  std::size_t size() const { return size_; }
  // Bytes [at, at + n): a view of the whole, or built into `scratch`.
  ByteView read(std::size_t at, std::size_t n, Bytes& scratch) const {
    if (!plan_) return whole_.subspan(at, n);
    scratch.resize(n);
    plan_->copy(plan_->head + at, scratch);
    return scratch;
  }
  std::uint8_t operator[](std::size_t i) const {
    if (!plan_) return whole_[i];
    std::uint8_t byte = 0;
    plan_->copy(plan_->head + i, std::span(&byte, 1));
    return byte;
  }
  // Whether bytes [at, at + expected.size()) are `expected`; a planned
  // output is built and compared a megabyte at a time.
  bool holds(std::size_t at, ByteView expected) const {
    if (!plan_) return sameBytes(whole_.subspan(at, expected.size()), expected);
    // Where the output is the very bytes expected (the check and the plan
    // found the same place by their own reckoning), it holds them.
    const ByteView same = plan_->unchanged(plan_->head + at, expected.size());
    if (!expected.empty() && same.data() == expected.data()) return true;
    Bytes scratch;
    constexpr std::size_t chunk = std::size_t(1) << 20;
    for (std::size_t done = 0; done < expected.size(); done += chunk) {
      const std::size_t n = std::min(chunk, expected.size() - done);
      if (!sameBytes(read(at + done, n, scratch), expected.subspan(done, n))) return false;
    }
    return true;
  }

 private:
  ByteView whole_;
  const PlannedSave* plan_ = nullptr;
  std::size_t size_ = 0;
};

std::optional<VerifyResult> verifyByRows(const CsvIndex& old, ByteView oldBody, const OutBody& outBody,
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
  Bytes rowBytes;
  const std::int64_t outLen = std::int64_t(outBody.size());
  const auto sameStretch = [&](std::uint32_t oldTo) {
    const std::int64_t outFrom = std::int64_t(oldFrom) + shift;
    const std::int64_t outTo = std::int64_t(oldTo) + shift;
    if (outFrom < 0 || outTo > outLen) return false;
    return outBody.holds(std::size_t(outFrom), oldBody.subspan(oldFrom, oldTo - oldFrom));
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

    const ByteView piece = outBody.read(std::size_t(outStart), std::size_t(outNext - outStart), rowBytes);
    const std::optional<CsvIndex> local = tryIndexCsv(piece, old.dialect());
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

std::vector<CellMark> CsvDocument::pendingMarks(bool usualForms) const {
  return marksWith(*encoder, usualForms);
}

std::vector<CellMark> CsvDocument::marksWith(const ByteEncoder& writer, bool usualForms) const {
  std::vector<CellMark> marks;
  marks.reserve(edits.size());
  // Quoted by how the writer's bytes will be read: a Shift_JIS character
  // whose second byte is the delimiter's byte needs no quotes.
  const Dialect written = &writer == encoder.get() ? dialect() : Dialect(delimiter());
  edits.forEach([&](CellKey key, std::u16string_view text) {
    const std::size_t r = keyRow(key), c = keyCol(key);
    if (r >= rows()) return;
    CellMark m{r, c, 0, 0,
               usualForms ? fieldBytesWith(writer, written, withUsualForms(*encoder, text))
                          : fieldBytesWith(writer, written, text)};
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
      tryIndexCsv(next->view().subspan(off()), dialect(), nullptr, IndexScanner::Auto, &spareIdx_);
  if (!nextIdx) return false;
  std::swap(idx, *nextIdx);
  spareIdx_ = std::move(*nextIdx);
  u8 = std::move(next);
  return true;
}

bool CsvDocument::materialize(std::vector<ByteSplice> extra) {
  if (lossyFold == LossyFold::Refuse && !edits.empty() && unrepresentableCount() > 0) {
    foldRefusal = lossReport();
    return false;
  }
  std::vector<CellMark> marks = pendingMarks(lossyFold == LossyFold::UsualForms);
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

SpliceSaveResult CsvDocument::spliceSave(bool usualForms) const {
  SpliceSaveResult result;
  result.marks = pendingMarks(usualForms);
  result.out = buildOut(result.marks);
  return result;
}

VerifyResult CsvDocument::verify(ByteView out, const std::vector<CellMark>& marks) const {
  // Only the byte-order mark of the output matters, and it is in its first bytes.
  const std::size_t bom = static_cast<std::size_t>(detectEncoding(out.first(std::min<std::size_t>(3, out.size()))).bom);
  const ByteView outBody = out.subspan(bom);
  const CellKeys keys = keysOf(marks);
  if (auto quick = verifyByRows(idx, body(), OutBody(outBody), marks, keys)) return std::move(*quick);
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
  settleSaved(written);
  return true;
}

void CsvDocument::settleSaved(SharedBytes written) {
  if (journal) journal->restart();
  origU8 = std::move(written);
  edits.clear();
  dirtyCells.clear();
  structDirty = false;
  undoStack.clear();
  redoStack.clear();
  pendingOps.clear();
}

PlannedSave CsvDocument::planSave(bool usualForms) const {
  PlannedSave plan = PlannedSave::of(u8, off(), pendingMarks(usualForms));
  plan.usualForms = usualForms;
  return plan;
}

VerifyResult CsvDocument::verifyPlanned(const PlannedSave& plan) const {
  const CellKeys keys = keysOf(plan.marks);
  if (plan.source == u8)
    if (auto quick = verifyByRows(idx, body(), OutBody(plan), plan.marks, keys)) return std::move(*quick);
  // The plain way, which names each difference, needs the whole output.
  const SharedBytes whole = plan.source == u8 ? plan.whole() : nullptr;
  if (!whole) return VerifyResult{0, {"メモリが足りないため全体を検証できません"}};
  return verifyWhole(idx, body(), whole->view().subspan(off()), keys);
}

namespace {

bool sameMarks(const std::vector<CellMark>& a, const std::vector<CellMark>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CellMark& x, const CellMark& y) {
    return x.r == y.r && x.c == y.c && x.start == y.start && x.end == y.end && x.bytes == y.bytes;
  });
}

// Moves stretches of one buffer to new places, each stretch keeping its
// order among the others, without a second buffer: those moving towards the
// start go first, front to back, then those moving towards the end, back to
// front. Neither kind then overwrites a stretch that has yet to move.
struct Move {
  std::size_t from, to, length;
};
// memmove, where the C library's is fast for any distance. WebAssembly's
// without bulk memory moves a byte at a time unless both ends share their
// alignment, and a save that makes a cell a few bytes shorter moves the rest
// of the file by those few bytes: moved here 16 bytes at a time instead, in
// the direction in which no block overwrites bytes not yet read.
void moveBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__wasm_simd128__)
  if (n >= 64 && to != from) {
    std::size_t i;
    if (to < from) {
      for (i = 0; i + 16 <= n; i += 16) wasm_v128_store(to + i, wasm_v128_load(from + i));
      for (; i < n; ++i) to[i] = from[i];
    } else {
      for (i = n; i >= 16; i -= 16) wasm_v128_store(to + i - 16, wasm_v128_load(from + i - 16));
      for (; i > 0; --i) to[i - 1] = from[i - 1];
    }
    return;
  }
#endif
  std::memmove(to, from, n);
}

void moveStretches(std::uint8_t* base, const std::vector<Move>& moves) {
  for (const Move& m : moves)
    if (m.to < m.from) moveBytes(base + m.to, base + m.from, m.length);
  for (auto m = moves.rbegin(); m != moves.rend(); ++m)
    if (m->to > m->from) moveBytes(base + m->to, base + m->from, m->length);
}

}  // namespace

std::optional<bool> CsvDocument::markPlannedSaved(PlannedSave& plan) {
  if (plan.source != u8 || !sameMarks(pendingMarks(plan.usualForms), plan.marks)) {
    // Changed while the write was under way: only the baseline moves.
    SharedBytes written = plan.whole();
    if (!written) return std::nullopt;
    origU8 = std::move(written);
    return false;
  }
  if (spliceInPlace(plan)) return true;
  SharedBytes written = plan.whole();
  if (!written || !takeBytes(written)) return std::nullopt;
  settleSaved(std::move(written));
  return true;
}

bool CsvDocument::spliceInPlace(PlannedSave& plan) {
  // Nothing to write into the bytes (a save after edits of rows or columns
  // only, whose undo steps may hold these very bytes): they are the output.
  if (plan.marks.empty()) {
    plan = PlannedSave{};
    settleSaved(u8);
    return true;
  }
  // Every edit inside its row's fields, so that each row keeps its fields.
  for (std::size_t i = 0; i < plan.marks.size(); ++i) {
    const CellMark& m = plan.marks[i];
    if (m.c >= idx.fieldCount(m.r) || m.end < m.start || m.end > body().size() ||
        (i > 0 && m.start < plan.marks[i - 1].end))
      return false;
  }
  // Nothing but the document, its baseline and the plan may hold the bytes:
  // the history goes now (a save clears it), and comes back if they are held elsewhere.
  std::vector<EditGroup> undo = std::move(undoStack), redo = std::move(redoStack);
  EditGroup pending = std::move(pendingOps);
  undoStack.clear(), redoStack.clear(), pendingOps.clear();
  const long holders = 2 + (origU8 == u8 ? 1 : 0);
  const std::size_t oldSize = u8->size();
  ByteBuffer bytes = u8.use_count() == holders ? ByteBuffer::takeResized(*u8, std::max(plan.size, oldSize))
                                               : ByteBuffer();
  if (!bytes.data()) {
    undoStack = std::move(undo), redoStack = std::move(redo), pendingOps = std::move(pending);
    return false;
  }
  // The stretches between the edits move by the growth before them; then
  // the edited cells' bytes go into the gaps.
  std::vector<Move> moves;
  std::vector<CsvIndex::RowResize> rows;
  std::size_t cursor = off(), out = off();
  for (const CellMark& m : plan.marks) {
    const std::size_t start = off() + m.start;
    moves.push_back({cursor, out, start - cursor});
    out += start - cursor + m.bytes.size();
    cursor = off() + m.end;
    const std::int64_t delta = std::int64_t(m.bytes.size()) - std::int64_t(m.end - m.start);
    if (!rows.empty() && rows.back().row == m.r) rows.back().delta += delta;
    else rows.push_back({m.r, delta});
  }
  moves.push_back({cursor, out, oldSize - cursor});
  moveStretches(bytes.data(), moves);
  for (std::size_t i = 0; i < plan.marks.size(); ++i) {
    const Bytes& b = plan.marks[i].bytes;
    if (!b.empty()) std::memcpy(bytes.data() + moves[i].to + moves[i].length, b.data(), b.size());
  }
  if (plan.size < oldSize) bytes = ByteBuffer::takeResized(bytes, plan.size);
  SharedBytes next = std::make_shared<const ByteBuffer>(std::move(bytes));
  // The rows' order in the marks is by start, so by row.
  const ByteView nextBody = next->view().subspan(off());
  if (!idx.updateRows(nextBody, rows)) {
    // Cannot happen for a verified save; the index is then built again in
    // the memory of the old one.
    std::optional<CsvIndex> whole = tryIndexCsv(nextBody, dialect(), nullptr, IndexScanner::Auto, &spareIdx_);
    if (!whole) whole = tryIndexCsv(nextBody, dialect(), nullptr, IndexScanner::Auto, &idx);
    if (!whole) std::abort();
    idx = std::move(*whole);
  }
  plan = PlannedSave{};
  u8 = next;
  settleSaved(std::move(next));
  return true;
}

namespace {

// The text of a saved body with its fields split by `to` instead of the
// index's delimiter: each field's text, quoted when it holds a quote, the new
// delimiter, CR or LF; the bytes between rows (their line breaks) as they were.
std::u16string redelimited(Encoding decoder, ByteView body, const CsvIndex& index, std::uint8_t to) {
  std::u16string out, text;
  for (std::size_t r = 0; r < index.rows(); ++r) {
    const std::size_t n = index.fieldCount(r);
    for (std::size_t c = 0; c < n; ++c) {
      const CellSpan span = *index.span(r, c);
      text.clear();
      decodeAppend(decoder, body.subspan(span.cStart, span.cEnd - span.cStart), text);
      if (span.quoted) {  // "" in the content reads as "
        std::u16string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
          plain += text[i];
          if (text[i] == u'"' && i + 1 < text.size() && text[i + 1] == u'"') ++i;
        }
        text.swap(plain);
      }
      if (c) out += static_cast<char16_t>(to);
      const bool quote = std::any_of(text.begin(), text.end(), [&](char16_t ch) {
        return ch == u'"' || ch == to || ch == u'\r' || ch == u'\n';
      });
      if (!quote) {
        out += text;
        continue;
      }
      out += u'"';
      for (char16_t ch : text) {
        out += ch;
        if (ch == u'"') out += u'"';
      }
      out += u'"';
    }
    // The row's line break, as it was.
    const std::uint32_t end = n ? index.span(r, n - 1)->end : index.rowStart(r);
    const std::uint32_t next = r + 1 < index.rows() ? index.rowStart(r + 1) : std::uint32_t(body.size());
    decodeAppend(decoder, body.subspan(end, next - end), out);
  }
  return out;
}

}  // namespace

std::optional<ConvertResult> CsvDocument::convertSave(std::string_view label, bool bom,
                                                      std::optional<std::uint8_t> delimiter) const {
  const std::shared_ptr<const ByteEncoder> target = buildEncoder(label);
  const std::shared_ptr<const ByteEncoder> utf8 = buildEncoder("utf-8");
  if (!target || !utf8) return std::nullopt;
  if (delimiter && !validDelimiter(*delimiter)) return std::nullopt;
  // The body's stretches decoded from its bytes, each pending edit from its
  // text (written as UTF-8 and read back: every text survives that), so
  // that the edit reaches the target as typed, not as the document's
  // encoding would have written it.
  std::u16string text;
  const ByteView from = body();
  std::uint32_t cursor = 0;
  for (const CellMark& m : marksWith(*utf8, false)) {
    if (m.start > cursor) decodeAppend(decoder, from.subspan(cursor, m.start - cursor), text);
    // A decode drops a byte-order mark at its start; an edit's U+FEFF is text.
    ByteView edit = m.bytes;
    while (edit.size() >= 3 && edit[0] == 0xEF && edit[1] == 0xBB && edit[2] == 0xBF) {
      text += u'\uFEFF';
      edit = edit.subspan(3);
    }
    decodeAppend(Encoding::Utf8, edit, text);
    cursor = std::max(cursor, m.end);
  }
  if (cursor < from.size()) decodeAppend(decoder, from.subspan(cursor), text);
  if (delimiter && *delimiter != this->delimiter()) {
    // Another delimiter: the text's fields, read in UTF-8 with the
    // document's delimiter, are written anew.
    Bytes asUtf8;
    utf8->encodeAppend(text, asUtf8);
    const ByteView view(asUtf8.data(), asUtf8.size());
    const std::optional<CsvIndex> index = tryIndexCsv(view, Dialect(this->delimiter()));  // UTF-8 bytes
    if (!index) return std::nullopt;
    text = redelimited(Encoding::Utf8, view, *index, *delimiter);
  }
  ConvertResult result;
  result.lossy = target->unrepresentableCount(text);
  if (bom) result.out = bomBytes(label);
  target->encodeAppend(text, result.out);
  return result;
}

}  // namespace qv
