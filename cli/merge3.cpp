// qv merge3: a three-way merge of two tables that grew from one, for git's
// merge driver ("qv merge3 %O %A %B": base, ours, theirs). Both sides are
// paired with the base as qv diff pairs them; what theirs changed (cells,
// rows inserted and deleted, columns inserted and deleted) is then done to
// ours through the document's own edits and written by the window's save,
// so every byte of ours that the merge does not change stays as it was, and
// their inserted rows come with their own bytes. A change that meets one of
// ours leaves ours as it is and is listed on standard error; the merge then
// exits 1, which tells git the file is conflicted.
#include <algorithm>
#include <cstdio>
#include <future>
#include <unordered_set>

#include "args.h"
#include "cell_ref.h"
#include "commands.h"
#include "document/row_splice.h"
#include "failure.h"
#include "load.h"
#include "row_align.h"
#include "save.h"
#include "table_diff.h"
#include "text.h"

namespace qv::cli {

namespace {

const std::string kOutOfMemory = "メモリが足りないため処理できません。";

// One column of the result: where it comes from in each file.
struct Column {
  std::size_t ours = kNone, base = kNone, theirs = kNone;
  bool drop = false;  // deleted by theirs, unchanged in ours
};

// How one side's rows stand to the base's.
struct Sides {
  const std::vector<RowMatch>* pairs = nullptr;  // base row to the side's row, ascending in both
  struct Inserted {
    std::size_t afterBase;  // the base row it follows; kNone: before every row
    std::size_t row;
  };
  std::vector<Inserted> inserted;

  // The side's rows of base rows asked for in ascending order: kNone for a
  // row the side deleted. Found from where the last one was, without a
  // table of every base row.
  class Walk {
   public:
    explicit Walk(const Sides& s) : pairs_(*s.pairs) {}
    std::size_t rowOf(std::size_t b) {
      for (int step = 0; at_ < pairs_.size() && pairs_[at_].a < b; ++at_)
        if (++step == 8) {
          at_ = std::size_t(std::lower_bound(pairs_.begin() + std::ptrdiff_t(at_), pairs_.end(), b,
                                             [](const RowMatch& m, std::size_t row) { return m.a < row; }) -
                            pairs_.begin());
          break;
        }
      return at_ < pairs_.size() && pairs_[at_].a == b ? pairs_[at_].b : kNone;
    }

   private:
    const std::vector<RowMatch>& pairs_;
    std::size_t at_ = 0;
  };
  // The side's first row paired with a base row from `b` on; `none` when there is none.
  std::size_t firstFrom(std::size_t b, std::size_t none) const {
    const auto it = std::lower_bound(pairs->begin(), pairs->end(), b,
                                     [](const RowMatch& m, std::size_t row) { return m.a < row; });
    return it == pairs->end() ? none : it->b;
  }
};

Sides sidesOf(const TableDiff& diff, std::size_t baseRows, std::size_t sideRows) {
  Sides s;
  s.pairs = &diff.pairs;
  // A row of the side between two pairs follows the base rows deleted there.
  std::size_t nextSide = 0;
  auto insertedUpTo = [&](std::size_t end, std::size_t afterBase) {
    for (; nextSide < end; ++nextSide) s.inserted.push_back({afterBase, nextSide});
  };
  for (const RowMatch& m : diff.pairs) {
    if (m.b != nextSide) insertedUpTo(m.b, m.a == 0 ? kNone : m.a - 1);
    nextSide = m.b + 1;
  }
  insertedUpTo(sideRows, baseRows == 0 ? kNone : baseRows - 1);
  return s;
}

std::u16string textOf(const CsvDocument& doc, std::size_t row, std::size_t col) {
  return row == kNone || col == kNone ? std::u16string() : doc.get(row, col);
}

std::uint64_t textsHash(const CsvDocument& doc, std::size_t row) {
  std::uint64_t h = 0;
  for (std::size_t c = 0; c < doc.idx.fieldCount(row); ++c) {
    const std::u16string t = doc.get(row, c);
    h = combineHash(h, hashBytes(t.data(), t.size() * 2));
  }
  return h;
}

class Merge {
 public:
  Merge(const CsvDocument& base, CsvDocument& ours, const CsvDocument& theirs, std::size_t headerRows, bool convert,
        bool lossy)
      : base_(base), ours_(ours), theirs_(theirs), convert_(convert), lossy_(lossy) {
    TableOptions options;
    options.headerRows = headerRows;
    options.findMoves = false;
    options.steps = false;
    // The two pairings only read the documents: they run side by side.
    auto theirPairing = std::async(std::launch::async, [&] {
      their_ = diffTables(base, theirs, options);
      theirRows_ = sidesOf(their_, base.rows(), theirs.rows());
    });
    mine_ = diffTables(base, ours, options);
    oursRows_ = sidesOf(mine_, base.rows(), ours.rows());
    theirPairing.get();
  }

  // Works out every change and conflict, then makes the changes.
  void run() {
    layColumns();
    mergeRows();
    insertTheirRows();
    apply();
  }

  const std::vector<std::string>& conflicts() const { return conflicts_; }
  bool structural() const { return structural_; }

 private:
  void conflict(std::string what) { conflicts_.push_back(std::move(what)); }

  static std::string texts(const std::u16string& ours, const std::u16string& theirs) {
    return "こちら " + quoted(toUtf8(ours)) + " / 相手 " + quoted(toUtf8(theirs));
  }

  // Ours' columns in their order, theirs' new ones after the column they
  // follow; a column theirs deleted goes when ours changed nothing in it.
  void layColumns() {
    const auto oursNames = columnNames(ours_, mine_.headerRows);
    const auto theirNames = columnNames(theirs_, their_.headerRows);
    std::vector<bool> theirsTaken(their_.cols.bToA.size(), false);
    if (!mine_.headerRows) {
      // Without header rows columns pair by number, up to the widest file's width.
      const std::size_t width = std::max({base_.cols(), ours_.cols(), theirs_.cols()});
      for (std::size_t c = 0; c < width; ++c) {
        layout_.push_back(Column{c < ours_.cols() ? c : kNone, c, c});
        structural_ = structural_ || c >= ours_.cols();
      }
      return;
    }
    for (std::size_t oc = 0; oc < mine_.cols.bToA.size(); ++oc) {
      Column col{oc, mine_.cols.bToA[oc], kNone};
      if (col.base != kNone) {
        col.theirs = col.base < their_.cols.aToB.size() ? their_.cols.aToB[col.base] : kNone;
        if (col.theirs == kNone) col.drop = unchangedInOurs(col);
        if (col.theirs == kNone && !col.drop && mine_.headerRows)
          conflict(columnLabel(oc) + "列 " + quoted(toUtf8(oursNames[oc])) + ": 相手が削除した列をこちらで編集しました");
      } else if (mine_.headerRows) {
        // A column both sides inserted under one name is one column.
        for (std::size_t tc = 0; tc < theirNames.size(); ++tc)
          if (their_.cols.bToA[tc] == kNone && !theirsTaken[tc] && theirNames[tc] == oursNames[oc]) {
            col.theirs = tc;
            theirsTaken[tc] = true;
            break;
          }
      }
      if (col.theirs != kNone) theirsTaken[col.theirs] = true;
      layout_.push_back(col);
    }
    // Theirs' new columns, each after the nearest column on its left that
    // the result has.
    for (std::size_t tc = 0; tc < their_.cols.bToA.size(); ++tc) {
      if (their_.cols.bToA[tc] != kNone || theirsTaken[tc]) continue;
      std::size_t at = 0;
      for (std::size_t k = 0; k < layout_.size(); ++k)
        if (layout_[k].theirs != kNone && layout_[k].theirs < tc) at = k + 1;
      layout_.insert(layout_.begin() + std::ptrdiff_t(at), Column{kNone, kNone, tc});
      structural_ = true;
    }
    for (const Column& c : layout_) structural_ = structural_ || c.drop;
    // Theirs' edits in a column ours deleted.
    for (std::size_t bc = 0; bc < mine_.cols.aToB.size(); ++bc) {
      if (mine_.cols.aToB[bc] != kNone || bc >= their_.cols.aToB.size() || their_.cols.aToB[bc] == kNone) continue;
      oursDeleted_.push_back(bc);
    }
  }

  bool unchangedInOurs(const Column& col) const {
    for (const RowMatch& m : mine_.pairs)
      if (ours_.get(m.b, col.ours) != base_.get(m.a, col.base)) return false;
    for (const Sides::Inserted& in : oursRows_.inserted)
      if (!ours_.get(in.row, col.ours).empty()) return false;
    return true;
  }

  bool oursRowUnchanged(std::size_t b, std::size_t o) const {
    for (const Column& c : layout_)
      if (c.ours != kNone && textOf(ours_, o, c.ours) != textOf(base_, b, c.base)) return false;
    return true;
  }

  // Theirs' cell edits and deleted rows, row by row of the base.
  void mergeRows() {
    const bool fast = their_.cols.identity && base_.decoder == theirs_.decoder;
    std::size_t sameUntil = 0, sameShift = 0;
    Sides::Walk theirWalk(theirRows_), ourWalk(oursRows_);
    auto run = their_.same.begin();  // the first stretch of rows the pairing found alike that b has not passed
    for (std::size_t b = 0; b < base_.rows(); ++b) {
      // Rows the pairing found to be the same bytes in theirs: nothing to do.
      while (run != their_.same.end() && run->a + std::size_t(run->count) <= b) ++run;
      if (run != their_.same.end() && run->a <= b) {
        b = run->a + std::size_t(run->count) - 1;
        continue;
      }
      const std::size_t t = theirWalk.rowOf(b), o = ourWalk.rowOf(b);
      if (t == kNone) {
        if (o == kNone) continue;
        if (oursRowUnchanged(b, o)) {
          deleted_.push_back(o);
        } else {
          rowConflicts_.push_back(o);
        }
        continue;
      }
      if (fast) {
        // Stretches of rows theirs left as they were, found a stretch at a time.
        if (b < sameUntil && t - b == sameShift) continue;
        const std::size_t n = sameRowsFrom(base_, b, theirs_, t);
        if (n > 0) {
          sameUntil = b + n;
          sameShift = t - b;
          continue;
        }
      }
      for (std::size_t k = 0; k < layout_.size(); ++k) {
        const Column& c = layout_[k];
        if (c.theirs == kNone) continue;
        const std::u16string before = textOf(base_, b, c.base), after = textOf(theirs_, t, c.theirs);
        if (before == after) continue;
        if (o == kNone) {
          conflict("基底の " + std::to_string(b + 1) + "行目: こちらで削除した行の " + cellName(t, c.theirs) +
                   " を相手が編集しました: " + quoted(toUtf8(after)));
          continue;
        }
        const std::u16string mine = textOf(ours_, o, c.ours);
        if (mine == after) continue;
        if (mine == before) {
          edits_.push_back({o, k, after});
        } else {
          cellConflicts_.push_back({o, k, texts(mine, after)});
        }
      }
      for (const std::size_t bc : oursDeleted_) {
        const std::u16string before = base_.get(b, bc), after = theirs_.get(t, their_.cols.aToB[bc]);
        if (before != after)
          conflict("基底の " + cellName(b, bc) + ": こちらで削除した列を相手が編集しました: " + quoted(toUtf8(after)));
      }
    }
  }

  // The bytes of one of theirs' rows laid out in the result's columns.
  Bytes rowBytes(std::size_t t) {
    const ByteView body = theirs_.body();
    const std::size_t n = theirs_.idx.fieldCount(t);
    bool same = !convert_ && layout_.size() == theirs_.cols();
    for (std::size_t k = 0; k < layout_.size() && same; ++k) same = layout_[k].theirs == k;
    if (same) {
      const std::uint32_t from = theirs_.rowStart(t), to = theirs_.idx.span(t, n - 1)->end;
      return Bytes(body.begin() + from, body.begin() + to);
    }
    Bytes out;
    for (std::size_t k = 0; k < layout_.size(); ++k) {
      if (k) out.push_back(ours_.idx.delim());
      const std::size_t tc = layout_[k].theirs;
      if (tc == kNone || tc >= n) continue;
      if (!convert_) {
        const CellSpan s = *theirs_.idx.span(t, tc);
        out.insert(out.end(), body.begin() + s.start, body.begin() + s.end);
        continue;
      }
      const std::u16string text = theirs_.get(t, tc);
      unrepresentable_ += ours_.encoder->unrepresentableCount(text);
      const Bytes field = ours_.fieldBytes(text);
      out.insert(out.end(), field.begin(), field.end());
    }
    return out;
  }

  // Theirs' inserted rows go in front of the first row of ours that follows
  // the base row they follow: after rows ours inserted there. A row ours
  // inserted there as well is not inserted twice.
  void insertTheirRows() {
    std::unordered_set<std::uint64_t> oursNew;
    for (const Sides::Inserted& in : oursRows_.inserted) oursNew.insert(combineHash(in.afterBase, textsHash(ours_, in.row)));
    for (const Sides::Inserted& in : theirRows_.inserted) {
      if (oursNew.count(combineHash(in.afterBase, textsHash(theirs_, in.row)))) continue;
      const std::size_t before = oursRows_.firstFrom(in.afterBase == kNone ? 0 : in.afterBase + 1, ours_.rows());
      if (inserted_.empty() || inserted_.back().before != before) inserted_.push_back({before, {}});
      inserted_.back().rows.push_back(rowBytes(in.row));
    }
    std::stable_sort(inserted_.begin(), inserted_.end(),
                     [](const RowsBefore& x, const RowsBefore& y) { return x.before < y.before; });
    std::sort(deleted_.begin(), deleted_.end());
    if (!inserted_.empty() || !deleted_.empty()) structural_ = true;
  }

  void check(Outcome outcome) {
    if (outcome == Outcome::OutOfMemory) throw Refused(kOutOfMemory);
  }

  void apply() {
    if (unrepresentable_ && !lossy_) throw Refused(lossyRefusal(ours_.enc.label, unrepresentable_));
    if (!inserted_.empty() && inserted_.back().before == ours_.rows() && endsInOpenQuote(ours_))
      throw Refused("こちらのファイルは閉じていない引用符で終わるため、相手が追加した行を末尾に入れられません。");
    // Columns: the dropped ones from the right, then the new ones from the left.
    for (std::size_t k = layout_.size(); k-- > 0;)
      if (layout_[k].drop) check(deleteCols(ours_, std::int64_t(layout_[k].ours), 1));
    std::vector<Column> kept;
    for (const Column& c : layout_)
      if (!c.drop) kept.push_back(c);
    std::vector<std::size_t> place(layout_.size(), kNone);  // layout position -> result column
    for (std::size_t k = 0, r = 0; k < layout_.size(); ++k)
      if (!layout_[k].drop) place[k] = r++;
    if (ours_.rows() > 0)
      for (std::size_t r = 0; r < kept.size(); ++r)
        if (kept[r].ours == kNone) check(insertCols(ours_, std::int64_t(r), 1));
    layout_ = kept;
    check(spliceRows(ours_, deleted_, inserted_));

    // Cell edits, at the rows ours' rows now stand at.
    std::vector<std::size_t> addedUpTo;  // rows inserted in front of inserted_[k] and those before it
    for (const RowsBefore& in : inserted_) addedUpTo.push_back((addedUpTo.empty() ? 0 : addedUpTo.back()) + in.rows.size());
    auto rowNow = [&](std::size_t o) {
      const std::size_t gone = std::size_t(std::lower_bound(deleted_.begin(), deleted_.end(), o) - deleted_.begin());
      const auto after = std::upper_bound(inserted_.begin(), inserted_.end(), o,
                                          [](std::size_t row, const RowsBefore& in) { return row < in.before; });
      const std::size_t groups = std::size_t(after - inserted_.begin());
      return o - gone + (groups ? addedUpTo[groups - 1] : 0);
    };
    for (const Edit& e : edits_) {
      const std::size_t row = rowNow(e.oursRow), col = place[e.column];
      if (!ours_.canHoldEdit(row, col)) {
        conflict(cellName(row, col) + ": 閉じていない引用符の後にあるため書き込めません");
        continue;
      }
      ours_.set(row, col, e.text);
    }
    for (const CellConflict& c : cellConflicts_) conflict(cellName(rowNow(c.oursRow), place[c.column]) + ": " + c.texts);
    for (const std::size_t o : rowConflicts_)
      conflict(std::to_string(rowNow(o) + 1) + "行目: こちらで編集した行を相手が削除しました（こちらの行を残しました）");
  }

  struct Edit {
    std::size_t oursRow, column;
    std::u16string text;
  };
  struct CellConflict {
    std::size_t oursRow, column;
    std::string texts;
  };

  const CsvDocument& base_;
  CsvDocument& ours_;
  const CsvDocument& theirs_;
  bool convert_, lossy_;
  TableDiff mine_, their_;
  Sides oursRows_, theirRows_;
  std::vector<Column> layout_;
  std::vector<std::size_t> oursDeleted_;  // base columns ours deleted and theirs kept
  std::vector<Edit> edits_;
  std::vector<CellConflict> cellConflicts_;
  std::vector<std::size_t> rowConflicts_;  // rows of ours that theirs deleted and ours edited
  std::vector<std::size_t> deleted_;
  std::vector<RowsBefore> inserted_;
  std::size_t unrepresentable_ = 0;
  std::vector<std::string> conflicts_;
  bool structural_ = false;
};

}  // namespace

void runMerge3(const Words& words) {
  const Args args = parseArgs(words, {{"--encoding", "--header", "-o"}, {"--convert", "--lossy"}, 3, 3});
  const auto encoding = args.value("--encoding");
  // Three files read side by side (each document only reads its own bytes).
  auto baseLoad = std::async(std::launch::async, [&] { return load(args.positional[0], encoding); });
  auto theirLoad = std::async(std::launch::async, [&] { return load(args.positional[2], encoding); });
  io::Fd source(-1);
  const auto ours = load(args.positional[1], encoding, &source);
  const auto base = baseLoad.get();
  const auto theirs = theirLoad.get();
  const bool convert = args.has("--convert");
  if (!convert && (ours->decoder != theirs->decoder || ours->idx.delim() != theirs->idx.delim()))
    throw Refused("こちらと相手でエンコーディングか区切り文字が違います（こちら: " + ours->enc.label + " / 相手: " +
                  theirs->enc.label + "）。\n相手の行を変換して取り込むには --convert を付けてください。");
  std::size_t headerRows = defaultHeaderRows(*base, *ours) && defaultHeaderRows(*base, *theirs) ? 1 : 0;
  if (const auto word = args.value("--header")) {
    const auto n = parseCount(*word);
    if (!n) throw UsageError("--header は 0 以上の整数で指定してください: " + *word);
    headerRows = *n;
  }

  Merge merge(*base, *ours, *theirs, headerRows, convert, args.has("--lossy"));
  merge.run();
  const Target target = targetOf(args.positional[1], args.value("-o"));
  if (merge.structural()) saveDocument(*ours, target, Lossy{args.has("--lossy")});
  else saveEdits(*ours, source, target, Lossy{args.has("--lossy")});
  const auto& conflicts = merge.conflicts();
  if (conflicts.empty()) return;
  std::fflush(stdout);
  for (const std::string& c : conflicts) std::fprintf(stderr, "競合 %s\n", c.c_str());
  throw Refused("競合が " + std::to_string(conflicts.size()) + " 件あります。競合したところはこちらの内容のままです。");
}

}  // namespace qv::cli
