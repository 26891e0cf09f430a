#include "table_diff.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "document/structural.h"
#include "row_align.h"

namespace qv::cli {

namespace {

// The bytes of a row from its first field's start to its last field's end.
ByteView rowBytes(const CsvDocument& doc, std::size_t row) {
  const std::uint32_t start = doc.idx.rowStart(row);
  const std::uint32_t end = doc.idx.span(row, doc.idx.fieldCount(row) - 1)->end;
  return doc.body().subspan(start, end - start);
}

// Hashes of cells, rows and rows less one cell, alike for both documents:
// content bytes where both decode alike, decoded texts where they do not.
class Hasher {
 public:
  Hasher(const CsvDocument& doc, bool decode) : doc_(doc), decode_(decode) {}

  std::uint64_t cell(std::size_t row, std::size_t col) {
    if (col == kNone || col >= doc_.idx.fieldCount(row)) return hashBytes(nullptr, 0, 1);
    if (decode_) {
      text_.clear();
      doc_.appendGet(row, col, text_);
      return hashBytes(text_.data(), text_.size() * 2, 1);
    }
    const CellSpan s = *doc_.idx.span(row, col);
    return hashBytes(doc_.body().data() + s.cStart, s.cEnd - s.cStart, 1);
  }
  // The row's cells in the given columns (kNone: an empty cell).
  void cells(std::size_t row, const std::vector<std::size_t>& cols, std::vector<std::uint64_t>& out) {
    out.clear();
    for (const std::size_t c : cols) out.push_back(cell(row, c));
  }
  std::uint64_t row(std::size_t row, const std::vector<std::size_t>* cols) {
    if (!cols) {
      const ByteView bytes = rowBytes(doc_, row);
      return hashBytes(bytes.data(), bytes.size());
    }
    std::uint64_t h = 0;
    for (const std::size_t c : *cols) h = combineHash(h, cell(row, c));
    return h;
  }

 private:
  const CsvDocument& doc_;
  bool decode_;
  std::u16string text_;
};

// The row holding byte `at` of the body.
std::size_t rowAt(const CsvDocument& doc, std::size_t from, std::uint64_t at) {
  std::size_t lo = from, hi = doc.rows();  // rowStart(lo) <= at
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (doc.idx.rowStart(mid) <= at) lo = mid;
    else hi = mid;
  }
  return lo;
}

std::size_t commonPrefix(ByteView x, ByteView y) {
  const std::size_t n = std::min(x.size(), y.size());
  constexpr std::size_t kBlock = 4096;
  std::size_t at = 0;
  while (at + kBlock <= n && std::memcmp(x.data() + at, y.data() + at, kBlock) == 0) at += kBlock;
  while (at < n && x[at] == y[at]) ++at;
  return at;
}

bool readsAsHeader(const CsvDocument& doc) {
  if (doc.rows() < 2) return false;
  std::unordered_set<std::u16string> seen;
  for (std::size_t c = 0; c < doc.idx.fieldCount(0); ++c) {
    const std::u16string text = doc.get(0, c);
    if (text.find_first_not_of(u" \t") == std::u16string::npos || leadingNumber(text) || !seen.insert(text).second)
      return false;
  }
  return true;
}

ColumnPairing byPosition(const CsvDocument& a, const CsvDocument& b) {
  ColumnPairing p;
  const std::size_t n = std::max(a.cols(), b.cols());
  for (std::size_t c = 0; c < n; ++c) {
    p.aToB.push_back(c);
    p.bToA.push_back(c);
  }
  p.movedB.assign(n, false);
  return p;
}

// Whether two columns hold mostly the same values (in their first rows),
// as a renamed column does.
bool similarColumns(const CsvDocument& a, std::size_t ca, const CsvDocument& b, std::size_t cb, std::size_t from,
                    bool decode) {
  Hasher ha(a, decode), hb(b, decode);
  std::unordered_set<std::uint64_t> values;
  for (std::size_t r = from; r < a.rows() && r < from + 200; ++r) values.insert(ha.cell(r, ca));
  std::size_t found = 0, seen = 0;
  for (std::size_t r = from; r < b.rows() && r < from + 200; ++r, ++seen) found += values.count(hb.cell(r, cb));
  return seen > 0 && found * 2 >= seen;
}

ColumnPairing byName(const CsvDocument& a, const CsvDocument& b, std::size_t headerRows) {
  const auto namesA = columnNames(a, headerRows), namesB = columnNames(b, headerRows);
  ColumnPairing p;
  p.aToB.assign(namesA.size(), kNone);
  p.bToA.assign(namesB.size(), kNone);
  p.movedB.assign(namesB.size(), false);
  std::unordered_map<std::u16string, std::vector<std::size_t>> free;
  for (std::size_t c = namesA.size(); c-- > 0;) free[namesA[c]].push_back(c);
  std::vector<RowMatch> pairs;
  for (std::size_t cb = 0; cb < namesB.size(); ++cb) {
    auto it = free.find(namesB[cb]);
    if (it == free.end() || it->second.empty()) continue;
    const std::size_t ca = it->second.back();
    it->second.pop_back();
    pairs.push_back({ca, cb});
  }
  std::vector<bool> inOrder(pairs.size(), false);
  for (const std::size_t k : longestOrderedChain(pairs)) inOrder[k] = true;
  std::vector<RowMatch> anchors;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    p.aToB[pairs[k].a] = pairs[k].b;
    p.bToA[pairs[k].b] = pairs[k].a;
    if (inOrder[k]) anchors.push_back(pairs[k]);
    else p.movedB[pairs[k].b] = true;
  }
  // A renamed column: between the same neighbours, as many unpaired on each
  // side, holding the same values.
  const bool decode = a.decoder != b.decoder;
  anchors.push_back({namesA.size(), namesB.size()});
  std::size_t pa = 0, pb = 0;
  for (const RowMatch& m : anchors) {
    std::vector<std::size_t> onlyA, onlyB;
    for (std::size_t c = pa; c < m.a; ++c)
      if (p.aToB[c] == kNone) onlyA.push_back(c);
    for (std::size_t c = pb; c < m.b; ++c)
      if (p.bToA[c] == kNone) onlyB.push_back(c);
    if (onlyA.size() == onlyB.size())
      for (std::size_t k = 0; k < onlyA.size(); ++k)
        if (similarColumns(a, onlyA[k], b, onlyB[k], headerRows, decode)) {
          p.aToB[onlyA[k]] = onlyB[k];
          p.bToA[onlyB[k]] = onlyA[k];
        }
    pa = m.a + 1;
    pb = m.b + 1;
  }
  p.identity = namesA.size() == namesB.size();
  for (std::size_t c = 0; c < p.aToB.size() && p.identity; ++c) p.identity = p.aToB[c] == c;
  return p;
}

// Rows of a gap, or left over: their cells in the compared columns.
struct Loose {
  std::size_t row;
  std::vector<std::uint64_t> cells;
};

std::size_t equalCells(const Loose& x, const Loose& y) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < x.cells.size(); ++k) n += x.cells[k] == y.cells[k];
  return n;
}

bool similarRows(const Loose& x, const Loose& y) {
  const std::size_t n = x.cells.size();
  return n > 0 && equalCells(x, y) * 2 >= n && (n == 1 || equalCells(x, y) > 0);
}

std::uint64_t hashOf(const std::vector<std::uint64_t>& cells, std::size_t without = kNone) {
  std::uint64_t h = without;
  for (std::size_t k = 0; k < cells.size(); ++k) h = combineHash(h, k == without ? 0 : cells[k]);
  return h;
}

class RowPairer {
 public:
  RowPairer(const CsvDocument& a, const CsvDocument& b, const TableDiff& diff)
      : a_(a), b_(b), ha_(a, a.decoder != b.decoder), hb_(b, a.decoder != b.decoder) {
    // The compared columns, in the order of b.
    for (std::size_t cb = 0; cb < diff.cols.bToA.size(); ++cb) {
      if (diff.cols.bToA[cb] == kNone) continue;
      colsA_.push_back(diff.cols.bToA[cb]);
      colsB_.push_back(cb);
    }
    raw_ = diff.cols.identity && a.decoder == b.decoder;
    from_ = diff.headerRows;
    inPlace.reserve(std::min(a.rows(), b.rows()));
    for (std::size_t r = 0; r < from_ && r < a.rows() && r < b.rows(); ++r) inPlace.push_back({r, r});
    movedA_.assign(a.rows(), false);
  }

  // Rows paired in place (ascending in both), by content.
  void byContent(bool findMoves) {
    if (raw_) walk();
    else alignRange(from_, a_.rows(), from_, b_.rows());
    if (findMoves) pairMoves();
  }

  // Rows paired by the texts of key columns: the first row of a with a
  // row's key pairs with it; pairs out of order moved.
  void byKey(const std::vector<std::size_t>& keyA, const std::vector<std::size_t>& keyB) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> rowsOf;
    for (std::size_t r = a_.rows(); r-- > from_;) rowsOf[ha_.row(r, &keyA)].push_back(r);
    std::vector<RowMatch> pairs;
    for (std::size_t r = from_; r < b_.rows(); ++r) {
      auto it = rowsOf.find(hb_.row(r, &keyB));
      if (it == rowsOf.end() || it->second.empty()) continue;
      pairs.push_back({it->second.back(), r});
      it->second.pop_back();
    }
    std::vector<bool> kept(pairs.size(), false);
    for (const std::size_t k : longestOrderedChain(pairs)) kept[k] = true;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (kept[k]) {
        inPlace.push_back(pairs[k]);
      } else {
        movedTo_[pairs[k].b] = pairs[k].a;
        movedA_[pairs[k].a] = true;
      }
    }
  }

  std::vector<RowStep> steps(std::size_t headerRows) const {
    std::vector<RowStep> out;
    out.reserve(a_.rows() + b_.rows() - inPlace.size());
    for (std::size_t r = 0; r < headerRows && (r < a_.rows() || r < b_.rows()); ++r)
      out.push_back(r < a_.rows() && r < b_.rows() ? RowStep{RowKind::Pair, r, r}
                    : r < a_.rows()              ? RowStep{RowKind::Deleted, r, kNone}
                                                 : RowStep{RowKind::Inserted, kNone, r});
    std::size_t pa = from_, pb = from_;
    auto upTo = [&](std::size_t ea, std::size_t eb) {
      for (; pa < ea; ++pa)
        if (!movedA_[pa]) out.push_back({RowKind::Deleted, pa, kNone});
      for (; pb < eb; ++pb) {
        const auto moved = movedTo_.find(pb);
        out.push_back(moved != movedTo_.end() ? RowStep{RowKind::Moved, moved->second, pb}
                                              : RowStep{RowKind::Inserted, kNone, pb});
      }
    };
    for (const RowMatch& m : inPlace) {
      if (m.a < from_) continue;  // a header row, above
      upTo(m.a, m.b);
      out.push_back({RowKind::Pair, m.a, m.b});
      ++pa;
      ++pb;
    }
    upTo(a_.rows(), b_.rows());
    return out;
  }

  std::vector<RowMatch> inPlace;
  std::vector<TableDiff::SameRows> same;

 private:
  Loose looseA(std::size_t r) {
    Loose l{r, {}};
    ha_.cells(r, colsA_, l.cells);
    return l;
  }
  Loose looseB(std::size_t r) {
    Loose l{r, {}};
    hb_.cells(r, colsB_, l.cells);
    return l;
  }

  // Rows of the stretch paired by their hashes (row_align.h), and the rows
  // between those pairs as pairGap pairs them.
  void alignRange(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    if (a0 >= a1 || b0 >= b1) return pairGap(a0, a1, b0, b1);
    std::vector<std::uint64_t> x, y;
    x.reserve(a1 - a0);
    y.reserve(b1 - b0);
    for (std::size_t r = a0; r < a1; ++r) x.push_back(ha_.row(r, raw_ ? nullptr : &colsA_));
    for (std::size_t r = b0; r < b1; ++r) y.push_back(hb_.row(r, raw_ ? nullptr : &colsB_));
    std::size_t pa = a0, pb = b0;
    for (RowMatch m : alignHashes(x, y)) {
      m.a += a0;
      m.b += b0;
      pairGap(pa, m.a, pb, m.b);
      inPlace.push_back(m);
      pa = m.a + 1;
      pb = m.b + 1;
    }
    pairGap(pa, a1, pb, b1);
  }

  bool sameRow(std::size_t ra, std::size_t rb) const {
    return ra < a_.rows() && rb < b_.rows() && sameRowBytes(a_, ra, b_, rb);
  }

  // Where the two files run on alike again after rows ra and rb: the
  // nearest pair of rows (at most kWindow on) from which three rows, or the
  // rest, are the same.
  static constexpr std::size_t kWindow = 32;
  std::optional<RowMatch> resync(std::size_t ra, std::size_t rb) const {
    for (std::size_t d = 0; d <= 2 * kWindow; ++d) {
      for (std::size_t x = d > kWindow ? d - kWindow : 0; x <= d && x <= kWindow; ++x) {
        const std::size_t i = ra + x, j = rb + (d - x);
        if (!sameRow(i, j)) continue;
        std::size_t run = 1;
        while (run < 3 && sameRow(i + run, j + run)) ++run;
        if (run == 3 || i + run == a_.rows() || j + run == b_.rows()) return RowMatch{i, j};
      }
    }
    return std::nullopt;
  }

  // Both files alike in their bytes for long stretches, as edited files
  // are: the stretches are found as cmp finds them, their rows pair in
  // step, and only where they part are rows paired by their hashes, between
  // the rows where they part and where they run on alike again; or, when
  // they do not within a few rows, over the rest of both.
  void walk() {
    std::size_t ra = from_, rb = from_;
    bool resynced = false;  // ra and rb are the rows where resync found them alike again
    while (ra < a_.rows() && rb < b_.rows()) {
      const std::size_t n = sameRowsFrom(a_, ra, b_, rb);
      for (std::size_t k = 0; k < n; ++k) inPlace.push_back({ra + k, rb + k});
      if (n) same.push_back({std::uint32_t(ra), std::uint32_t(rb), std::uint32_t(n)});
      ra += n;
      rb += n;
      if (ra == a_.rows() || rb == b_.rows()) break;
      if (resynced && n == 0) {
        // Alike but for their line breaks: a pair on its own.
        inPlace.push_back({ra++, rb++});
        resynced = false;
        continue;
      }
      resynced = false;
      const std::optional<RowMatch> next = resync(ra, rb);
      if (!next) return alignRange(ra, a_.rows(), rb, b_.rows());
      alignRange(ra, next->a, rb, next->b);
      ra = next->a;
      rb = next->b;
      resynced = true;
    }
    alignRange(ra, a_.rows(), rb, b_.rows());
  }

  // The rows between two anchors: a row of a pairs with the next row of b
  // (a few ahead at most) that shares at least half its cells; the others
  // are left for moves.
  void pairGap(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    if (a0 >= a1 || b0 >= b1) {
      for (std::size_t r = a0; r < a1; ++r) leftA_.push_back(r);
      for (std::size_t r = b0; r < b1; ++r) leftB_.push_back(r);
      return;
    }
    std::vector<Loose> ys;
    for (std::size_t r = b0; r < b1; ++r) ys.push_back(looseB(r));
    std::size_t next = 0;
    for (std::size_t r = a0; r < a1; ++r) {
      const Loose x = looseA(r);
      std::size_t found = kNone;
      for (std::size_t k = next; k < ys.size() && k < next + 16; ++k) {
        if (similarRows(x, ys[k])) {
          found = k;
          break;
        }
      }
      if (found == kNone) {
        leftA_.push_back(r);
        continue;
      }
      for (std::size_t k = next; k < found; ++k) leftB_.push_back(ys[k].row);
      inPlace.push_back({r, ys[found].row});
      next = found + 1;
    }
    for (std::size_t k = next; k < ys.size(); ++k) leftB_.push_back(ys[k].row);
  }

  // Rows left over on both sides that hold the same texts, or the same texts
  // but one: moved rows.
  void pairMoves() {
    if (leftA_.empty() || leftB_.empty()) return;
    std::vector<Loose> xs, ys;
    for (const std::size_t r : leftA_) xs.push_back(looseA(r));
    for (const std::size_t r : leftB_) ys.push_back(looseB(r));
    std::vector<bool> usedA(xs.size(), false), usedB(ys.size(), false);
    auto pass = [&](auto&& keysOf) {
      std::unordered_map<std::uint64_t, std::vector<std::size_t>> free;
      for (std::size_t i = xs.size(); i-- > 0;)
        if (!usedA[i])
          for (const std::uint64_t key : keysOf(xs[i])) free[key].push_back(i);
      for (std::size_t j = 0; j < ys.size(); ++j) {
        if (usedB[j]) continue;
        for (const std::uint64_t key : keysOf(ys[j])) {
          auto it = free.find(key);
          if (it == free.end()) continue;
          while (!it->second.empty() && usedA[it->second.back()]) it->second.pop_back();
          if (it->second.empty()) continue;
          const std::size_t i = it->second.back();
          usedA[i] = usedB[j] = true;
          movedTo_[ys[j].row] = xs[i].row;
          movedA_[xs[i].row] = true;
          break;
        }
      }
    };
    pass([](const Loose& l) { return std::vector<std::uint64_t>{hashOf(l.cells)}; });
    // Rows that differ in one cell as well, while there are not too many to try.
    if (xs.size() * colsA_.size() <= 4'000'000 && colsA_.size() > 1)
      pass([](const Loose& l) {
        std::vector<std::uint64_t> keys;
        for (std::size_t k = 0; k < l.cells.size(); ++k) keys.push_back(hashOf(l.cells, k));
        return keys;
      });
  }

  const CsvDocument &a_, &b_;
  Hasher ha_, hb_;
  std::vector<std::size_t> colsA_, colsB_;
  bool raw_ = false;
  std::size_t from_ = 0;
  std::vector<std::size_t> leftA_, leftB_;
  std::unordered_map<std::size_t, std::size_t> movedTo_;  // a row of b that moved: the row of a it moved from
  std::vector<bool> movedA_;
};

}  // namespace

std::size_t defaultHeaderRows(const CsvDocument& a, const CsvDocument& b) {
  return readsAsHeader(a) && readsAsHeader(b) ? 1 : 0;
}

std::vector<std::u16string> columnNames(const CsvDocument& doc, std::size_t headerRows) {
  std::vector<std::u16string> names(doc.cols());
  for (std::size_t r = 0; r < headerRows && r < doc.rows(); ++r)
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (r) names[c] += u'\n';
      doc.appendGet(r, c, names[c]);
    }
  return names;
}

TableDiff diffTables(const CsvDocument& a, const CsvDocument& b, const TableOptions& options) {
  TableDiff diff;
  diff.headerRows = options.headerRows.value_or(defaultHeaderRows(a, b));
  diff.cols = diff.headerRows ? byName(a, b, diff.headerRows) : byPosition(a, b);
  RowPairer pairer(a, b, diff);
  if (options.keyCols.empty()) {
    pairer.byContent(options.findMoves);
  } else {
    std::vector<std::size_t> keyB;
    for (const std::size_t c : options.keyCols) keyB.push_back(c < diff.cols.aToB.size() ? diff.cols.aToB[c] : kNone);
    pairer.byKey(options.keyCols, keyB);
  }
  if (options.steps) diff.steps = pairer.steps(diff.headerRows);
  diff.pairs = std::move(pairer.inPlace);
  diff.same = std::move(pairer.same);
  return diff;
}

std::size_t sameRowsFrom(const CsvDocument& a, std::size_t ra, const CsvDocument& b, std::size_t rb) {
  if (ra >= a.rows() || rb >= b.rows()) return 0;
  const ByteView x = a.body(), y = b.body();
  const std::size_t oa = a.idx.rowStart(ra), ob = b.idx.rowStart(rb);
  const std::size_t same = commonPrefix(x.subspan(oa), y.subspan(ob));
  // Rows that end inside the common stretch are the same in both; at the end
  // of both, every row left is.
  const bool toTheEnd = oa + same == x.size() && ob + same == y.size();
  const std::size_t ea = toTheEnd ? a.rows() : rowAt(a, ra, oa + same);
  const std::size_t eb = toTheEnd ? b.rows() : rowAt(b, rb, ob + same);
  return std::min(ea - ra, eb - rb);
}

bool sameRowBytes(const CsvDocument& a, std::size_t ra, const CsvDocument& b, std::size_t rb) {
  const ByteView x = rowBytes(a, ra), y = rowBytes(b, rb);
  return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
}

std::size_t changedCells(const CsvDocument& a, std::size_t ra, const CsvDocument& b, std::size_t rb,
                         const ColumnPairing& cols, const CellChanged& changed) {
  if (cols.identity && a.decoder == b.decoder && sameRowBytes(a, ra, b, rb)) return 0;
  std::size_t n = 0;
  std::u16string x, y;
  for (std::size_t cb = 0; cb < cols.bToA.size(); ++cb) {
    const std::size_t ca = cols.bToA[cb];
    if (ca == kNone) continue;
    x.clear();
    y.clear();
    a.appendGet(ra, ca, x);
    b.appendGet(rb, cb, y);
    if (x == y) continue;
    ++n;
    if (changed) changed(ca, cb, x, y);
  }
  return n;
}

}  // namespace qv::cli
