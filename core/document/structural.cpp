// Rows and columns inserted, deleted, sorted and moved, as byte splices.
//
// One rule runs through all of them: a row whose bytes are empty (one empty
// field) is no row at all at the end of data without a line break, nor
// between a CR and an LF, which read as one line break. Wherever an edit would
// leave or write such a row there, the row is written as an empty quoted
// field instead, so that no edit changes the number of rows it did not mean to.
#include "document/structural.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "document/row_order.h"
#include "document/journal_hooks.h"

namespace qv {

namespace {

const Bytes kEmptyQuoted{'"', '"'};

std::uint32_t rowEnd(const CsvIndex& idx, std::size_t row) {
  const std::size_t n = idx.fieldCount(row);
  return n ? idx.span(row, n - 1)->end : idx.rowStart(row);
}

bool isBreak(int byte) { return byte == '\r' || byte == '\n'; }

bool endsWithBreak(ByteView body) { return !body.empty() && isBreak(body.back()); }

// An empty row written after `prev` (-1: nothing) and followed by `next`
// (-1: the end of the data) would not be read as a row.
bool emptyRowVanishes(int prev, int next) { return next < 0 || (prev == '\r' && next == '\n'); }

std::size_t clampTo(std::int64_t v, std::size_t hi) {
  return v <= 0 ? 0 : std::min<std::uint64_t>(std::uint64_t(v), hi);
}

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

RecordedSplice replacement(const CsvDocument& doc, std::uint32_t from, std::uint32_t to, Bytes inserted) {
  const ByteView removed = doc.body().subspan(from, to - from);
  return RecordedSplice{from, Bytes(removed.begin(), removed.end()), std::move(inserted)};
}

Outcome commit(CsvDocument& doc, EditOp op) {
  return commitOp(doc, std::move(op)) ? Outcome::Changed : Outcome::OutOfMemory;
}

bool isWhiteSpace(char16_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool foldPending(CsvDocument& doc) {
  doc.foldRefusal.reset();
  return doc.edits.empty() || doc.materialize();
}

Outcome foldFailure(const CsvDocument& doc) { return doc.foldRefusal ? Outcome::Refused : Outcome::OutOfMemory; }

bool commitOp(CsvDocument& doc, EditOp op) {
  op.kind = EditKind::Splice;
  if (!doc.applyOp(op, false)) return false;
  doc.record(std::move(op));
  return true;
}

bool endsInOpenQuote(const CsvDocument& doc) {
  const std::size_t rows = doc.rows();
  if (rows == 0) return false;
  const CellSpan last = *doc.idx.span(rows - 1, doc.idx.fieldCount(rows - 1) - 1);
  return last.quoted && last.cEnd == last.end;
}

std::optional<double> leadingNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  std::string number;  // the prefix in ASCII, for strtod
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) number += char(text[i++]);
  if (text.substr(i).starts_with(u"Infinity"))
    return number == "-" ? -HUGE_VAL : HUGE_VAL;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i, ++digits) number += char(text[i]);
  if (i < text.size() && text[i] == u'.') {
    number += '.';
    for (++i; i < text.size() && isDigit(text[i]); ++i, ++digits) number += char(text[i]);
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      for (; i < j; ++i) number += char(text[i]);
      for (; i < text.size() && isDigit(text[i]); ++i) number += char(text[i]);
    }
  }
  // The core never sets a locale, so strtod reads the point as "." here.
  return std::strtod(number.c_str(), nullptr);
}

Outcome insertRows(CsvDocument& doc, std::int64_t at, std::int64_t count) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::InsertRows);
    j.signedNumber(at);
    j.signedNumber(count);
  });
  if (count <= 0) return Outcome::Unchanged;
  if (!foldPending(doc)) return foldFailure(doc);
  const std::size_t rows = doc.rows();
  const std::size_t row = clampTo(at, rows);
  const ByteView body = doc.body();
  const Bytes eol = doc.eolBytes();
  const std::size_t width = std::max<std::size_t>(1, doc.cols());
  const std::uint64_t rowSize = width - 1 + eol.size();
  if (std::uint64_t(count) > (kMaxBodyBytes - body.size()) / rowSize) return Outcome::OutOfMemory;

  Bytes inserted;
  std::uint32_t pos;
  if (row == rows) {
    // After an unclosed quote the new rows would only lengthen that field.
    if (endsInOpenQuote(doc)) return Outcome::Unchanged;
    pos = static_cast<std::uint32_t>(body.size());
    if (!body.empty() && !endsWithBreak(body)) inserted = eol;
  } else {
    pos = doc.rowStart(row);
  }
  const int prev = !inserted.empty() ? inserted.back() : pos > 0 ? body[pos - 1] : -1;
  inserted.reserve(inserted.size() + std::size_t(count) * rowSize + 2);
  for (std::int64_t i = 0; i < count; ++i) {
    if (width == 1 && i == 0 && emptyRowVanishes(prev, eol[0])) append(inserted, kEmptyQuoted);
    inserted.insert(inserted.end(), width - 1, doc.idx.delim());
    append(inserted, eol);
  }
  // An empty row after the new ones would otherwise join their CR with its LF.
  if (row < rows && pos < body.size() && body[pos] == '\n' && emptyRowVanishes(inserted.back(), '\n'))
    append(inserted, kEmptyQuoted);
  EditOp op;
  op.splices.push_back(RecordedSplice{pos, {}, std::move(inserted)});
  op.shifts = {DirtyShift{'r', std::int64_t(row), count}};
  return commit(doc, std::move(op));
}

Outcome deleteRows(CsvDocument& doc, std::int64_t at, std::int64_t count) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::DeleteRows);
    j.signedNumber(at);
    j.signedNumber(count);
  });
  if (count <= 0 || at >= std::int64_t(doc.rows())) return Outcome::Unchanged;
  const std::uint32_t first = static_cast<std::uint32_t>(clampTo(at, doc.rows()));
  const std::uint32_t run[2] = {first, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                           std::uint64_t(first) + std::uint64_t(count), doc.rows()))};
  return deleteRowRuns(doc, run);
}

Outcome deleteRowRuns(CsvDocument& doc, std::span<const std::uint32_t> runs) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::DeleteRowRuns);
    journalRuns(j, runs);
  });
  // The runs inside the document, overlaps cut off and touching ones joined.
  std::vector<std::pair<std::size_t, std::size_t>> cut;
  const std::size_t rows = doc.rows();
  for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
    std::size_t from = std::min<std::size_t>(runs[i], rows);
    const std::size_t to = std::min<std::size_t>(runs[i + 1], rows);
    if (!cut.empty()) from = std::max(from, cut.back().second);
    if (to <= from) continue;
    if (!cut.empty() && cut.back().second == from)
      cut.back().second = to;
    else
      cut.emplace_back(from, to);
  }
  if (cut.empty()) return Outcome::Unchanged;
  if (!foldPending(doc)) return foldFailure(doc);
  const ByteView body = doc.body();
  EditOp op;
  op.splices.reserve(cut.size());
  op.shifts.reserve(cut.size());
  for (const auto& [first, end] : cut) {
    const std::uint32_t from = doc.rowStart(first);
    const std::uint32_t to = end < rows ? doc.rowStart(end) : std::uint32_t(body.size());
    // An empty row after the removed ones would otherwise join a CR before them.
    Bytes inserted;
    if (to < body.size() && from > 0 && body[to] == '\n' && emptyRowVanishes(body[from - 1], '\n'))
      inserted = kEmptyQuoted;
    op.splices.push_back(replacement(doc, from, to, std::move(inserted)));
  }
  // The last run first, so that each shift counts rows as they were.
  for (auto run = cut.rbegin(); run != cut.rend(); ++run)
    op.shifts.push_back(DirtyShift{'r', std::int64_t(run->first), -std::int64_t(run->second - run->first)});
  return commit(doc, std::move(op));
}

Outcome insertCols(CsvDocument& doc, std::int64_t at, std::int64_t count) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::InsertCols);
    j.signedNumber(at);
    j.signedNumber(count);
  });
  if (count <= 0 || doc.rows() == 0) return Outcome::Unchanged;
  if (!foldPending(doc)) return foldFailure(doc);
  const std::size_t rows = doc.rows();
  const std::size_t col = clampTo(at, doc.cols());
  if (std::uint64_t(count) > (kMaxBodyBytes - doc.body().size()) / rows) return Outcome::OutOfMemory;
  const Bytes delims(std::size_t(count), doc.idx.delim());
  EditOp op;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t n = doc.idx.fieldCount(r);
    if (n > col) {
      op.splices.push_back(RecordedSplice{doc.idx.span(r, col)->start, {}, delims});
    } else if (n == col && !(r + 1 == rows && endsInOpenQuote(doc))) {
      op.splices.push_back(RecordedSplice{rowEnd(doc.idx, r), {}, delims});
    }
  }
  if (op.splices.empty()) return Outcome::Unchanged;
  op.shifts = {DirtyShift{'c', std::int64_t(col), count}};
  return commit(doc, std::move(op));
}

Outcome deleteCols(CsvDocument& doc, std::int64_t at, std::int64_t count) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::DeleteCols);
    j.signedNumber(at);
    j.signedNumber(count);
  });
  if (count <= 0 || at >= std::int64_t(doc.cols())) return Outcome::Unchanged;
  if (!foldPending(doc)) return foldFailure(doc);
  const CsvIndex& idx = doc.idx;
  const ByteView body = doc.body();
  const std::size_t col = clampTo(at, idx.cols());
  EditOp op;
  for (std::size_t r = 0; r < idx.rows(); ++r) {
    const std::size_t n = idx.fieldCount(r);
    if (n <= col) continue;
    const std::size_t last = std::min<std::uint64_t>(col + std::uint64_t(count), n);
    std::uint32_t from, to;
    if (col > 0) {
      from = idx.span(r, col - 1)->end;
      to = idx.span(r, last - 1)->end;
    } else {
      from = idx.span(r, 0)->start;
      to = n > last ? idx.span(r, last)->start : rowEnd(idx, r);
    }
    // What is left of the row: fields [0, col) and [last, n), or one empty field.
    Bytes inserted;
    const std::size_t left = col + (n - last);
    const bool leftEmpty = left == 0 || (left == 1 && [&] {
                             const CellSpan kept = *idx.span(r, col == 1 ? 0 : last);
                             return kept.start == kept.end;
                           }());
    const std::uint32_t start = idx.rowStart(r), end = rowEnd(idx, r);
    if (leftEmpty && emptyRowVanishes(start > 0 ? body[start - 1] : -1, end < body.size() ? body[end] : -1))
      inserted = kEmptyQuoted;
    op.splices.push_back(replacement(doc, from, to, std::move(inserted)));
  }
  if (op.splices.empty()) return Outcome::Unchanged;
  op.shifts = {DirtyShift{'c', std::int64_t(col), -count}};
  return commit(doc, std::move(op));
}

Outcome sortRows(CsvDocument& doc, std::size_t col, const SortOptions& options, std::size_t* sorted) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::SortRows);
    j.number(col);
    j.number(options.desc);
    j.number(options.numeric);
    j.signedNumber(options.skipRows);
  });
  if (!foldPending(doc)) return foldFailure(doc);
  const std::size_t rows = doc.rows();
  const std::size_t head = clampTo(options.skipRows, rows);
  // A last row that ends in an unclosed quote would swallow every row sorted
  // after it: it keeps its place at the end.
  const std::size_t end = endsInOpenQuote(doc) && rows > head ? rows - 1 : rows;
  const std::size_t n = end - head;
  if (n < 2) return Outcome::Unchanged;

  std::optional<std::vector<std::uint32_t>> sortedOrder =
      sortedRowOrder(doc, col, head, end, options.numeric, options.desc);
  if (!sortedOrder) return Outcome::OutOfMemory;
  const std::vector<std::uint32_t>& order = *sortedOrder;
  bool same = true;
  for (std::size_t i = 0; i < n && same; ++i) same = order[i] == i;
  if (same) return Outcome::Unchanged;

  // The sorted region is written once, straight into the new buffer, which
  // the op then refers to (as it does to the old one) instead of copying.
  const SharedBytes before = doc.u8;
  const ByteView body = doc.body();
  const std::uint32_t from = doc.rowStart(head);
  const std::uint32_t to = end < rows ? doc.rowStart(end) : std::uint32_t(body.size());
  const bool finalBreak = end < rows || endsWithBreak(body);
  const Bytes eol = doc.eolBytes();
  const auto quoteEmpty = [&](std::size_t i) {
    const int prev = i ? eol.back() : from > 0 ? body[from - 1] : -1;
    return emptyRowVanishes(prev, i + 1 == n && !finalBreak ? -1 : eol[0]);
  };
  // Each row's bytes, gathered in row order: the writing below then reads
  // one entry per row instead of the index's arrays at random places.
  struct RowBytes {
    std::uint32_t start, size;
  };
  if (n > SIZE_MAX / sizeof(RowBytes)) return Outcome::OutOfMemory;
  ByteBuffer rowMem = ByteBuffer::allocate(n * sizeof(RowBytes));  // fresh pages cost: advised as a buffer is
  if (rowMem.size() != n * sizeof(RowBytes)) return Outcome::OutOfMemory;
  auto* rowAt = reinterpret_cast<RowBytes*>(rowMem.data());
  std::uint64_t regionSize = (finalBreak ? n : n - 1) * eol.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t start = doc.rowStart(head + i);
    rowAt[i] = RowBytes{start, rowEnd(doc.idx, head + i) - start};
    regionSize += rowAt[i].size;
  }
  for (std::size_t i : {std::size_t(0), n - 1})  // only the first or the last row can vanish
    if (rowAt[order[i]].size == 0 && quoteEmpty(i)) regionSize += kEmptyQuoted.size();
  const std::uint64_t tail = body.size() - to;
  const std::size_t at = doc.off() + from;  // where the region starts in the whole buffer
  const std::uint64_t total = at + regionSize + tail;
  if (from + regionSize + tail > kMaxBodyBytes || total > SIZE_MAX) return Outcome::OutOfMemory;
  ByteBuffer out = ByteBuffer::allocate(std::size_t(total));
  if (out.size() != total) return Outcome::OutOfMemory;
  std::uint8_t* w = out.data();
  const auto put = [&w](const std::uint8_t* bytes, std::size_t size) {
    if (size) std::memcpy(w, bytes, size);
    w += size;
  };
  put(before->data(), at);
  constexpr std::size_t kAhead = 16;  // rows lie all over the body: ask for them early
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(body.data() + rowAt[order[i + kAhead]].start);
    const RowBytes row = rowAt[order[i]];
    if (row.size == 0 && quoteEmpty(i)) put(kEmptyQuoted.data(), kEmptyQuoted.size());
    put(body.data() + row.start, row.size);
    if (i + 1 < n || finalBreak) put(eol.data(), eol.size());
  }
  put(body.data() + to, tail);
  const SharedBytes next = std::make_shared<const ByteBuffer>(std::move(out));

  EditOp op;
  op.splices.push_back(RecordedSplice{from, HeldBytes(before, at, to - from), HeldBytes(next, at, regionSize)});
  op.rowOrder = RowOrder{head, std::move(*sortedOrder)};
  const Outcome outcome = commit(doc, std::move(op));
  if (outcome == Outcome::Changed && sorted) *sorted = n;
  return outcome;
}

Outcome moveCols(CsvDocument& doc, std::int64_t from, std::int64_t count, std::int64_t to) {
  const Journaled journaled(doc, [&](JournalWriter& j) {
    j.begin(JournalOp::MoveCols);
    for (std::int64_t v : {from, count, to}) j.signedNumber(v);
  });
  const std::size_t cols = doc.cols();
  if (count <= 0 || from < 0 || from >= std::int64_t(cols) || doc.rows() == 0) return Outcome::Unchanged;
  const std::size_t first = std::size_t(from);
  const std::size_t width = std::min<std::uint64_t>(std::uint64_t(count), cols - first);
  const std::size_t target = clampTo(to, cols - width);
  if (target == first) return Outcome::Unchanged;
  if (!foldPending(doc)) return foldFailure(doc);

  // The new order of a row of n fields: the block taken out, put back at
  // `target`, or at the end of a row that is too short for that.
  const auto newOrder = [&](std::size_t n) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    const std::size_t blockEnd = std::min(first + width, n);
    order.erase(order.begin() + first, order.begin() + blockEnd);
    const std::size_t at = std::min(target, order.size());
    for (std::size_t c = blockEnd; c-- > first;) order.insert(order.begin() + at, c);
    return order;
  };

  const CsvIndex& idx = doc.idx;
  const std::uint8_t delim = idx.delim();
  EditOp op;
  for (std::size_t r = 0; r < idx.rows(); ++r) {
    const std::size_t n = idx.fieldCount(r);
    if (n <= first) continue;
    const std::vector<std::size_t> order = newOrder(n);
    if (std::is_sorted(order.begin(), order.end())) continue;
    // An unclosed quote taken away from the end would swallow the fields after it.
    if (r + 1 == idx.rows() && endsInOpenQuote(doc) && order.back() != n - 1) return Outcome::Unchanged;
    Bytes row;
    row.reserve(rowEnd(idx, r) - idx.rowStart(r));
    for (std::size_t i = 0; i < n; ++i) {
      if (i) row.push_back(delim);
      const CellSpan s = *idx.span(r, order[i]);
      append(row, doc.body().subspan(s.start, s.end - s.start));
    }
    op.splices.push_back(replacement(doc, idx.rowStart(r), rowEnd(idx, r), std::move(row)));
  }
  if (op.splices.empty()) return Outcome::Unchanged;
  const std::vector<std::size_t> order = newOrder(cols);
  op.colPerm.resize(cols);
  for (std::size_t i = 0; i < cols; ++i) op.colPerm[order[i]] = i;
  return commit(doc, std::move(op));
}

}  // namespace qv
