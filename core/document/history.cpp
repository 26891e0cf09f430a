// The edit history: groups of ops, undone and redone by replaying bytes.
//
// Undo must give back exactly the bytes that a group found, whatever form the
// cells had. A cell op therefore keeps the cell's own bytes from before the
// edit (StoredCell) and puts exactly those back, rather than writing its old
// text anew; redo puts them back too before it applies the new text, so that
// every later op, above all a structural one with its recorded positions,
// finds the bytes it was made on. Undo still folds every pending edit into the
// bytes afterwards, as the rest of the document expects.
#include <algorithm>
#include <cstring>

#include "document/csv_document.h"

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

// The splice (if any) that gives cell (row, col) the bytes it had, as `before`
// records them. Only that cell's span changes, except that a cell which had
// no span takes the empty fields after it with it, down to the row's length
// back then, and one that has lost its span gets its row extended again.
std::vector<ByteSplice> restoreCell(const CsvDocument& doc, std::size_t row, std::size_t col,
                                    const StoredCell& before) {
  const CsvIndex& idx = doc.idx;
  if (row >= idx.rows()) return {};
  const std::size_t n = idx.fieldCount(row);
  const std::optional<CellSpan> span = idx.span(row, col);
  if (before.hasSpan) {
    if (span) {
      const ByteView now = doc.body().subspan(span->start, span->end - span->start);
      if (now.size() == before.bytes.size() &&
          (now.empty() || std::memcmp(now.data(), before.bytes.data(), now.size()) == 0))
        return {};
      return {ByteSplice{span->start, span->end, before.bytes}};
    }
    Bytes bytes(col - (n - 1), idx.delim());
    bytes.insert(bytes.end(), before.bytes.begin(), before.bytes.end());
    const std::uint32_t at = rowEnd(idx, row);
    return {ByteSplice{at, at, std::move(bytes)}};
  }
  if (!span) return {};
  for (std::size_t j = col + 1; j < n; ++j)
    if (!emptySpan(idx, row, j))  // a later field still holds something: just empty this one
      return span->start == span->end ? std::vector<ByteSplice>{}
                                      : std::vector<ByteSplice>{ByteSplice{span->start, span->end, {}}};
  std::size_t keep = col;
  while (keep > before.rowFields && keep > 1 && emptySpan(idx, row, keep - 1)) --keep;
  keep = std::max<std::size_t>({keep, before.rowFields, 1});
  const std::uint32_t to = rowEnd(idx, row);
  const CellSpan first = *idx.span(row, 0);
  if (keep == 1 && first.start == first.end && loneEmptyFieldVanishes(doc.body(), first.start, to))
    return {ByteSplice{first.start, to, {'"', '"'}}};
  const std::uint32_t from = idx.span(row, keep - 1)->end;
  return from < to ? std::vector<ByteSplice>{ByteSplice{from, to, {}}} : std::vector<ByteSplice>{};
}

bool rowHasEdits(const CsvDocument& doc, std::size_t row) {
  for (const auto& [key, text] : doc.edits) {
    std::size_t r, c;
    if (parseCellKey(key, r, c) && r == row) return true;
  }
  return false;
}

}  // namespace

StoredCell CsvDocument::storedCell(std::size_t row, std::size_t col) const {
  StoredCell cell;
  cell.pending = !edits.empty() && edits.count(cellKey(row, col));
  if (const std::optional<CellSpan> span = idx.span(row, col)) {
    cell.hasSpan = true;
    const ByteView bytes = body().subspan(span->start, span->end - span->start);
    cell.bytes.assign(bytes.begin(), bytes.end());
  } else {
    cell.rowFields = static_cast<std::uint32_t>(idx.fieldCount(row));
  }
  return cell;
}

bool CsvDocument::canHoldEdit(std::size_t row, std::size_t col) const {
  if (row >= rows() || col >= cols()) return false;
  const std::size_t n = idx.fieldCount(row);
  if (col < n) return true;
  const CellSpan last = *idx.span(row, n - 1);
  return !(last.quoted && last.cEnd == last.end);
}

void CsvDocument::openTransaction() { ++txDepth; }

void CsvDocument::closeTransaction() {
  if (txDepth <= 0) return;
  if (--txDepth > 0 || pendingOps.empty()) return;
  undoStack.push_back(std::move(pendingOps));
  pendingOps.clear();
  redoStack.clear();
}

bool CsvDocument::undo() {
  // While a transaction is open its ops are in no group yet; undoing an older
  // group under them would leave them pointing at bytes that are gone.
  if (txDepth > 0 || undoStack.empty()) return false;
  if (const std::optional<bool> done = undoCellGroup(undoStack.back())) {
    if (!*done) return false;  // out of memory; nothing changed
    redoStack.push_back(std::move(undoStack.back()));
    undoStack.pop_back();
    recomputeClean();
    return true;
  }
  EditGroup group = std::move(undoStack.back());
  undoStack.pop_back();
  for (auto op = group.rbegin(); op != group.rend(); ++op) {
    if (applyOp(*op, true)) continue;
    // Out of memory. Nothing has changed when it was the first op; later on
    // the group stays half undone, which is as far as memory allows.
    if (op == group.rbegin()) {
      undoStack.push_back(std::move(group));
      return false;
    }
    break;
  }
  redoStack.push_back(std::move(group));
  recomputeClean();
  return true;
}

std::optional<bool> CsvDocument::undoCellGroup(const EditGroup& group) {
  // Undone one by one, each cell whose bytes must be put back costs a fold of
  // the whole file; a paste of a million cells would take a million. When
  // every op is a cell edit of its own cell that has its span then and now,
  // the cells do not touch each other's bytes, and all of them are put back
  // in one fold.
  if (group.size() < 2) return std::nullopt;
  std::vector<std::uint64_t> cells;
  cells.reserve(group.size());
  for (const EditOp& op : group) {
    if (op.kind != EditKind::Cell) return std::nullopt;
    if (!op.before.pending && (!op.before.hasSpan || !idx.span(op.r, op.c))) return std::nullopt;
    cells.push_back(std::uint64_t(op.r) << 32 | op.c);
  }
  if (!std::is_sorted(cells.begin(), cells.end())) std::sort(cells.begin(), cells.end());
  if (std::adjacent_find(cells.begin(), cells.end()) != cells.end()) return std::nullopt;

  std::u16string stored;
  for (auto op = group.rbegin(); op != group.rend(); ++op) {
    if (op->before.pending) {
      applySet(op->r, op->c, op->oldV);
      continue;
    }
    // The cell's overlay goes; its marker stays while its bytes are not its text.
    std::string key = cellKey(op->r, op->c);
    edits.erase(key);
    stored.clear();
    appendCellText(op->r, op->c, stored);
    if (stored == op->oldV)
      dirtyCells.erase(key);
    else
      dirtyCells.insert(std::move(key));
  }
  // Edits still pending (older ones, and the texts of cells that were
  // pending before the group) are folded first, so that no restored span
  // meets a pending edit at the end of its row; then every cell whose bytes
  // are not its own any more gets them back.
  bool ok = edits.empty() || materialize();
  std::vector<ByteSplice> restore;
  for (const EditOp& op : group) {
    if (!ok || op.before.pending) continue;
    const CellSpan span = *idx.span(op.r, op.c);
    const ByteView now = body().subspan(span.start, span.end - span.start);
    if (now.size() != op.before.bytes.size() ||
        (!now.empty() && std::memcmp(now.data(), op.before.bytes.data(), now.size()) != 0))
      restore.push_back(ByteSplice{span.start, span.end, op.before.bytes});
  }
  if (ok && !restore.empty()) ok = materialize(std::move(restore));
  if (ok) return true;
  // Out of memory: give the cells their texts back.
  for (const EditOp& op : group) applySet(op.r, op.c, op.newV);
  return false;
}

bool CsvDocument::redo() {
  if (txDepth > 0 || redoStack.empty()) return false;
  EditGroup group = std::move(redoStack.back());
  redoStack.pop_back();
  for (auto op = group.begin(); op != group.end(); ++op) {
    if (applyOp(*op, false)) continue;
    if (op == group.begin()) {
      redoStack.push_back(std::move(group));
      return false;
    }
    break;
  }
  undoStack.push_back(std::move(group));
  return true;
}

bool CsvDocument::applyOp(const EditOp& op, bool undo) {
  if (op.kind == EditKind::Cell) {
    const std::string key = cellKey(op.r, op.c);
    if (undo) {
      applySet(op.r, op.c, op.oldV);  // the overlay and the marker as a plain edit leaves them
      std::vector<ByteSplice> extra;
      if (!op.before.pending) {
        edits.erase(key);
        extra = restoreCell(*this, op.r, op.c, op.before);
        if (!extra.empty() && rowHasEdits(*this, op.r)) {
          // Pending edits of the same row could sit where the row is to change:
          // fold them first, then restore on the folded bytes.
          if (!materialize()) return false;
          extra = restoreCell(*this, op.r, op.c, op.before);
        }
      }
      if (extra.empty() && edits.empty()) return true;
      return materialize(std::move(extra));
    }
    std::vector<ByteSplice> restore = restoreCell(*this, op.r, op.c, op.before);
    if (!restore.empty()) {
      if (!replaceBytes(std::move(restore))) return false;
      structDirty = true;
    }
    if (op.before.pending)
      edits.insert_or_assign(key, op.oldV);
    else
      edits.erase(key);
    applySet(op.r, op.c, op.newV);
    return true;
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
  if (op.shift) shiftDirty(op.shift->axis, op.shift->at, undo ? -op.shift->delta : op.shift->delta);
  if (!op.rowOrder.order.empty() && !dirtyCells.empty()) remapDirtyRows(rowPermutation(op.rowOrder, undo));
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

void CsvDocument::shiftDirty(char axis, std::int64_t at, std::int64_t delta) {
  std::unordered_set<std::string> moved;
  moved.reserve(dirtyCells.size());
  for (const std::string& key : dirtyCells) {
    std::size_t r, c;
    if (!parseCellKey(key, r, c)) continue;
    std::size_t& x = axis == 'r' ? r : c;
    const auto pos = static_cast<std::int64_t>(x);
    if (delta >= 0) {
      if (pos >= at) x = static_cast<std::size_t>(pos + delta);
    } else if (pos >= at - delta) {
      x = static_cast<std::size_t>(pos + delta);
    } else if (pos >= at) {
      continue;  // its cell was removed
    }
    moved.insert(cellKey(r, c));
  }
  dirtyCells = std::move(moved);
}

void CsvDocument::remapDirtyRows(const std::vector<std::size_t>& perm) {
  std::unordered_set<std::string> moved;
  moved.reserve(dirtyCells.size());
  for (const std::string& key : dirtyCells) {
    std::size_t r, c;
    if (!parseCellKey(key, r, c)) continue;
    moved.insert(cellKey(r < perm.size() ? perm[r] : r, c));
  }
  dirtyCells = std::move(moved);
}

void CsvDocument::remapDirtyCols(const std::vector<std::size_t>& perm) {
  std::unordered_set<std::string> moved;
  moved.reserve(dirtyCells.size());
  for (const std::string& key : dirtyCells) {
    std::size_t r, c;
    if (!parseCellKey(key, r, c)) continue;
    moved.insert(cellKey(r, c < perm.size() ? perm[c] : c));
  }
  dirtyCells = std::move(moved);
}

}  // namespace qv
