// The edit history: groups of ops, undone and redone by replaying bytes.
//
// Undo must give back exactly the bytes that a group found, whatever form the
// cells had. A cell op therefore keeps each cell's own bytes from before the
// edit (CellEdit) and puts exactly those back, rather than writing its old
// text anew; redo puts them back too before it applies the new text, so that
// every later op, above all a structural one with its recorded positions,
// finds the bytes it was made on. Undo still folds every pending edit into the
// bytes afterwards, as the rest of the document expects.
#include <algorithm>
#include <cstring>

#include "document/csv_document.h"
#include "document/journal_hooks.h"

namespace qv {

std::vector<std::size_t> invertPermutation(const std::vector<std::size_t>& p) {
  std::vector<std::size_t> q(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) q[i] = i;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i] < q.size()) q[p[i]] = i;
  return q;
}

std::vector<std::size_t> rowPermutation(const RowOrder& moved, bool undo) {
  std::vector<std::size_t> perm(moved.first + moved.order.size());
  for (std::size_t r = 0; r < moved.first; ++r) perm[r] = r;
  for (std::size_t i = 0; i < moved.order.size(); ++i) {
    const std::size_t from = moved.first + moved.order[i], to = moved.first + i;
    if (undo)
      perm[to] = from;
    else
      perm[from] = to;
  }
  return perm;
}

namespace {

std::uint32_t rowEnd(const CsvIndex& idx, std::size_t row) {
  const std::size_t n = idx.fieldCount(row);
  return n ? idx.span(row, n - 1)->end : idx.rowStart(row);
}

bool emptySpan(const CsvIndex& idx, std::size_t row, std::size_t col) {
  const std::optional<CellSpan> s = idx.span(row, col);
  return s && s->start == s->end;
}

// The splice (if any) that gives the cell the bytes it had, as `e` records
// them. Only that cell's span changes, except that a cell which had
// no span takes the empty fields after it with it, down to the row's length
// back then, and one that has lost its span gets its row extended again.
std::vector<ByteSplice> restoreCell(const CsvDocument& doc, const CellChange& e) {
  const CsvIndex& idx = doc.idx;
  const std::size_t row = e.r, col = e.c;
  const ByteView before = e.bytes;
  if (row >= idx.rows()) return {};
  const std::size_t n = idx.fieldCount(row);
  const std::optional<CellSpan> span = idx.span(row, col);
  if (e.hasSpan) {
    if (span) {
      const ByteView now = doc.body().subspan(span->start, span->end - span->start);
      if (std::equal(now.begin(), now.end(), before.begin(), before.end())) return {};
      return {ByteSplice{span->start, span->end, Bytes(before.begin(), before.end())}};
    }
    Bytes bytes(col - (n - 1), idx.delim());
    bytes.insert(bytes.end(), before.begin(), before.end());
    const std::uint32_t at = rowEnd(idx, row);
    return {ByteSplice{at, at, std::move(bytes)}};
  }
  if (!span) return {};
  for (std::size_t j = col + 1; j < n; ++j)
    if (!emptySpan(idx, row, j))  // a later field still holds something: just empty this one
      return span->start == span->end ? std::vector<ByteSplice>{}
                                      : std::vector<ByteSplice>{ByteSplice{span->start, span->end, {}}};
  std::size_t keep = col;
  while (keep > e.rowFields && keep > 1 && emptySpan(idx, row, keep - 1)) --keep;
  keep = std::max<std::size_t>({keep, std::size_t{e.rowFields}, 1});
  const std::uint32_t to = rowEnd(idx, row);
  const CellSpan first = *idx.span(row, 0);
  if (keep == 1 && first.start == first.end && loneEmptyFieldVanishes(doc.body(), first.start, to))
    return {ByteSplice{first.start, to, {'"', '"'}}};
  const std::uint32_t from = idx.span(row, keep - 1)->end;
  return from < to ? std::vector<ByteSplice>{ByteSplice{from, to, {}}} : std::vector<ByteSplice>{};
}

bool rowHasEdits(const CsvDocument& doc, std::size_t row) {
  if (doc.edits.size() > doc.cols()) {
    for (std::size_t c = 0; c < doc.cols(); ++c)
      if (doc.edits.contains(row, c)) return true;
    return false;
  }
  bool found = false;
  doc.edits.forEach([&](CellKey key, std::u16string_view) { found = found || keyRow(key) == row; });
  return found;
}

// Every cell write of a group, last first, as f(change); false when an op
// of the group is not a cell op.
template <class F>
bool forEachCellBackwards(const EditGroup& group, F&& f) {
  for (const EditOp& op : group)
    if (op.kind != EditKind::Cells) return false;
  for (auto op = group.rbegin(); op != group.rend(); ++op) op->cells.forEachBackwards(f);
  return true;
}

}  // namespace

bool CsvDocument::canHoldEdit(std::size_t row, std::size_t col) const {
  if (row >= rows() || col >= cols()) return false;
  const std::size_t n = idx.fieldCount(row);
  if (col < n) return true;
  const CellSpan last = *idx.span(row, n - 1);
  return !(last.quoted && last.cEnd == last.end);
}

namespace {
template <JournalOp op>
void mark(JournalWriter& j) {
  j.begin(op);
}
}  // namespace

void CsvDocument::openTransaction() {
  const Journaled journaled(*this, mark<JournalOp::OpenTx>);
  ++revision;
  ++txDepth;
}

void CsvDocument::closeTransaction() {
  const Journaled journaled(*this, mark<JournalOp::CloseTx>);
  if (txDepth <= 0) return;
  ++revision;
  if (--txDepth > 0 || pendingOps.empty()) return;
  undoStack.push_back(std::move(pendingOps));
  pendingOps.clear();
  redoStack.clear();
}

bool CsvDocument::mayRefuseFold(const EditGroup& group, bool undo) const {
  if (lossyFold != LossyFold::Refuse) return false;
  if (unrepresentableCount() > 0) return true;
  // The texts the step can leave pending: the old texts of cells that were
  // pending before an op (undone), and every new text (redone).
  bool lossy = false;
  for (const EditOp& op : group)
    op.cells.forEach([&](const CellChange& e) {
      if (lossy) return;
      if (e.pending && encoder->unrepresentableCount(e.oldText) > 0) lossy = true;
      if (!undo && encoder->unrepresentableCount(e.newText) > 0) lossy = true;
    });
  return lossy;
}

void CsvDocument::rollBack(Rollback& to) {
  // The first fold of the step may have gone through before a later one was
  // refused: its bytes go back (indexed again into the spare index's memory).
  if (u8 != to.u8 && !takeBytes(std::move(to.u8))) return;
  edits = std::move(to.edits);
  dirtyCells = std::move(to.dirtyCells);
  structDirty = to.structDirty;
}

bool CsvDocument::undo() {
  const Journaled journaled(*this, mark<JournalOp::Undo>);
  // While a transaction is open its ops are in no group yet; undoing an older
  // group under them would leave them pointing at bytes that are gone.
  if (txDepth > 0 || undoStack.empty()) return false;
  foldRefusal.reset();
  // A group of distinct cells is undone in one fold, made before any byte
  // changes; when it fails (out of memory, or refused) the cells get their
  // texts back and nothing has changed.
  if (const std::optional<bool> done = undoCellGroup(undoStack.back())) {
    if (!*done) return false;
    redoStack.push_back(std::move(undoStack.back()));
    undoStack.pop_back();
    recomputeClean();
    ++revision;
    return true;
  }
  // Otherwise a later fold of the step may be refused after an earlier one
  // went through: what the step changed before it is then put back.
  std::optional<Rollback> before;
  if (mayRefuseFold(undoStack.back(), true)) before = Rollback{u8, edits, dirtyCells, structDirty};
  const auto refused = [&] {
    if (!foldRefusal || !before) return false;
    rollBack(*before);
    return true;
  };
  EditGroup group = std::move(undoStack.back());
  undoStack.pop_back();
  for (auto op = group.rbegin(); op != group.rend(); ++op) {
    if (applyOp(*op, true)) continue;
    // Out of memory. Nothing has changed when it was the first op; later on
    // the group stays half undone, which is as far as memory allows.
    const bool wasRefused = refused();
    if (op == group.rbegin() || wasRefused) {
      undoStack.push_back(std::move(group));
      return false;
    }
    break;
  }
  redoStack.push_back(std::move(group));
  recomputeClean();
  ++revision;
  return true;
}

std::optional<bool> CsvDocument::undoCellGroup(const EditGroup& group) {
  // Undone one by one, each cell whose bytes must be put back costs a fold of
  // the whole file; a paste of a million cells would take a million. When
  // the group writes each of its cells once, and every cell has its span then
  // and now, the cells do not touch each other's bytes, and all of them are
  // put back in one fold.
  std::vector<std::uint64_t> keys;
  bool fits = forEachCellBackwards(group, [&](const CellChange& e) {
    if (e.pending || (e.hasSpan && idx.span(e.r, e.c))) keys.push_back(cellKeyOf(e.r, e.c));
  });
  std::size_t count = 0;
  for (const EditOp& op : group) count += op.cells.cells.size();
  if (!fits || count < 2 || keys.size() != count) return std::nullopt;
  // Walked backwards, a block written row by row comes in falling order and
  // needs no sort to show its cells distinct.
  if (std::adjacent_find(keys.begin(), keys.end(), std::less_equal<>()) != keys.end()) {
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
  }

  // A cell whose bytes are still those it had loses its marker at once, and
  // has nothing to put back; only the others are decoded and restored.
  bool moved = false;
  forEachCellBackwards(group, [&](const CellChange& e) {
    if (e.pending) return applySet(e.r, e.c, e.oldText);
    edits.erase(e.r, e.c);
    const CellSpan span = *idx.span(e.r, e.c);
    const ByteView now = body().subspan(span.start, span.end - span.start);
    if (std::equal(now.begin(), now.end(), e.bytes.begin(), e.bytes.end())) {
      dirtyCells.erase(e.r, e.c);
      return;
    }
    moved = true;
    // Its marker stays while its bytes are not its text.
    scratch_.clear();
    appendCellText(e.r, e.c, scratch_);
    if (scratch_ == e.oldText)
      dirtyCells.erase(e.r, e.c);
    else
      dirtyCells.insert(e.r, e.c);
  });
  // Edits still pending (older ones, and the texts of cells that were
  // pending before the group) are folded first, so that no restored span
  // meets a pending edit at the end of its row; then every cell whose bytes
  // are not its own any more gets them back.
  bool ok = edits.empty() || materialize();
  std::vector<ByteSplice> restore;
  if (ok && moved) {
    forEachCellBackwards(group, [&](const CellChange& e) {
      if (e.pending) return;
      const CellSpan span = *idx.span(e.r, e.c);
      const ByteView now = body().subspan(span.start, span.end - span.start);
      if (!std::equal(now.begin(), now.end(), e.bytes.begin(), e.bytes.end()))
        restore.push_back(ByteSplice{span.start, span.end, Bytes(e.bytes.begin(), e.bytes.end())});
    });
  }
  if (ok && !restore.empty()) ok = materialize(std::move(restore));
  if (ok) return true;
  // Out of memory: give the cells their texts back.
  for (const EditOp& op : group)
    op.cells.forEach([&](const CellChange& e) { applySet(e.r, e.c, e.newText); });
  return false;
}

bool CsvDocument::redo() {
  const Journaled journaled(*this, mark<JournalOp::Redo>);
  if (txDepth > 0 || redoStack.empty()) return false;
  foldRefusal.reset();
  std::optional<Rollback> before;
  if (mayRefuseFold(redoStack.back(), false)) before = Rollback{u8, edits, dirtyCells, structDirty};
  EditGroup group = std::move(redoStack.back());
  redoStack.pop_back();
  for (auto op = group.begin(); op != group.end(); ++op) {
    if (applyOp(*op, false)) continue;
    const bool refused = foldRefusal && before;
    if (refused) rollBack(*before);
    if (op == group.begin() || refused) {
      redoStack.push_back(std::move(group));
      return false;
    }
    break;
  }
  undoStack.push_back(std::move(group));
  ++revision;
  return true;
}

bool CsvDocument::applyCell(const CellChange& e, bool undo) {
  if (undo) {
    applySet(e.r, e.c, e.oldText);  // the overlay and the marker as a plain edit leaves them
    std::vector<ByteSplice> extra;
    if (!e.pending) {
      edits.erase(e.r, e.c);
      extra = restoreCell(*this, e);
      if (!extra.empty() && rowHasEdits(*this, e.r)) {
        // Pending edits of the same row could sit where the row is to change:
        // fold them first, then restore on the folded bytes.
        if (!materialize()) return false;
        extra = restoreCell(*this, e);
      }
    }
    if (extra.empty() && edits.empty()) return true;
    return materialize(std::move(extra));
  }
  std::vector<ByteSplice> restore = restoreCell(*this, e);
  if (!restore.empty()) {
    if (!replaceBytes(std::move(restore))) return false;
    structDirty = true;
  }
  if (e.pending)
    edits.put(e.r, e.c, e.oldText);
  else
    edits.erase(e.r, e.c);
  applySet(e.r, e.c, e.newText);
  return true;
}

bool CsvDocument::applyOp(const EditOp& op, bool undo) {
  if (op.kind == EditKind::Cells) {
    // Cell by cell, last first when undoing. Memory running out after the
    // first cell leaves the op as far done as memory allows, as with a group.
    std::size_t done = 0;
    bool failed = false;
    const auto apply = [&](const CellChange& e) {
      if (failed) return;
      if (applyCell(e, undo))
        ++done;
      else
        failed = true;
    };
    if (undo)
      op.cells.forEachBackwards(apply);
    else
      op.cells.forEach(apply);
    // A refused fold stops the whole step, however far it got.
    return !failed || (done > 0 && !foldRefusal);
  }

  // A splice op replays its bytes. Its positions are those of the folded bytes
  // it was made on, so pending edits are folded first.
  if (!edits.empty() && !materialize()) return false;
  std::vector<ByteSplice> splices;
  splices.reserve(op.splices.size());
  std::int64_t shift = 0;
  for (const RecordedSplice& s : op.splices) {
    if (undo) {
      const auto start = static_cast<std::uint32_t>(std::int64_t(s.pos) + shift);
      splices.push_back(ByteSplice{start, static_cast<std::uint32_t>(start + s.inserted.size()), s.removed});
      shift += std::int64_t(s.inserted.size()) - std::int64_t(s.removed.size());
    } else {
      splices.push_back(ByteSplice{s.pos, static_cast<std::uint32_t>(s.pos + s.removed.size()), s.inserted});
    }
  }
  if (!materialize(std::move(splices))) return false;
  if (undo)
    for (auto s = op.shifts.rbegin(); s != op.shifts.rend(); ++s) shiftDirty(s->axis, s->at, -s->delta);
  else
    for (const DirtyShift& s : op.shifts) shiftDirty(s.axis, s.at, s.delta);
  if (!op.rowOrder.order.empty() && !dirtyCells.empty()) remapDirtyRows(rowPermutation(op.rowOrder, undo));
  if (!op.removedRows.empty() && !dirtyCells.empty()) removeDirtyRows(op.removedRows, undo);
  if (!op.colPerm.empty() && !dirtyCells.empty())
    remapDirtyCols(undo ? invertPermutation(op.colPerm) : op.colPerm);
  structDirty = true;
  return true;
}

void CsvDocument::recomputeClean() {
  if (!undoStack.empty() || !edits.empty()) return;
  const ByteView now = u8->view(), saved = origU8->view();
  if (now.size() != saved.size()) return;
  if (now.data() != saved.data() && !now.empty() && std::memcmp(now.data(), saved.data(), now.size()) != 0)
    return;
  structDirty = false;
  dirtyCells.clear();
}

namespace {

// Every marker moved to where `to` says (r and c updated in place), or
// dropped when it answers false.
template <class F>
void moveMarkers(CellSet& marks, F&& to) {
  CellSet moved;
  moved.reserve(marks.size());
  marks.forEach([&](CellKey key) {
    std::size_t r = keyRow(key), c = keyCol(key);
    if (to(r, c)) moved.insert(r, c);
  });
  marks = std::move(moved);
}

}  // namespace

void CsvDocument::shiftDirty(char axis, std::int64_t at, std::int64_t delta) {
  moveMarkers(dirtyCells, [&](std::size_t& r, std::size_t& c) {
    std::size_t& x = axis == 'r' ? r : c;
    const auto pos = static_cast<std::int64_t>(x);
    if (delta >= 0) {
      if (pos >= at) x = static_cast<std::size_t>(pos + delta);
    } else if (pos >= at - delta) {
      x = static_cast<std::size_t>(pos + delta);
    } else if (pos >= at) {
      return false;  // its cell was removed
    }
    return true;
  });
}

void CsvDocument::remapDirtyRows(const std::vector<std::size_t>& perm) {
  moveMarkers(dirtyCells, [&](std::size_t& r, std::size_t&) {
    if (r < perm.size()) r = perm[r];
    return true;
  });
}

void CsvDocument::removeDirtyRows(const std::vector<std::uint32_t>& removed, bool undo) {
  moveMarkers(dirtyCells, [&](std::size_t& r, std::size_t&) {
    if (!undo) {
      const auto at = std::lower_bound(removed.begin(), removed.end(), r);
      if (at != removed.end() && *at == r) return false;  // its row was removed
      r -= static_cast<std::size_t>(at - removed.begin());
      return true;
    }
    // The old number o is the one with o - (removed rows before o) = r.
    std::size_t before = 0;
    for (;;) {
      const auto k = static_cast<std::size_t>(
          std::upper_bound(removed.begin(), removed.end(), r + before) - removed.begin());
      if (k == before) break;
      before = k;
    }
    r += before;
    return true;
  });
}

void CsvDocument::remapDirtyCols(const std::vector<std::size_t>& perm) {
  moveMarkers(dirtyCells, [&](std::size_t&, std::size_t& c) {
    if (c < perm.size()) c = perm[c];
    return true;
  });
}

}  // namespace qv
