#pragma once
// The property behind the save path and the history, driven by a stream of
// bytes (from libFuzzer, or from a seeded generator in the unit tests).
//
// A document is made from the bytes: odd quoting, bytes after closing quotes,
// mixed line endings, with or without a final line break, a byte-order mark,
// Shift_JIS duplicate forms, undecodable bytes, short rows, an unclosed quote.
// Then random steps run: set, pasted and cleared blocks, transactions, undo,
// redo, structural edits (every kind), merges and saves. After every step:
//   - spliceSave's output, indexed by the plain reader, has the document's
//     rows and fields, every unedited cell with its exact input bytes and
//     every edited cell reading as the text the document shows;
//   - verify finds nothing, and answers as the whole-index check does, also
//     on the output with one byte changed;
//   - a document that says it is clean would save its baseline bytes;
//   - undo and redo bring back the texts the grid showed around the group;
//   - a structural edit or merge changed the bytes by its recorded splices only.
// At the end, undoing everything gives back the baseline bytes exactly, and
// the document is clean.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "document/csv_document.h"
#include "document/dedupe.h"
#include "document/fill.h"
#include "document/journal.h"
#include "document/merge.h"
#include "document/structural.h"
#include "encoding/variants.h"
#include "document/tsv.h"

namespace qv::prop {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t below(std::size_t n) { return n ? byte() % n : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

using Grid = std::vector<std::vector<std::u16string>>;

struct Run {
  std::unique_ptr<CsvDocument> doc;
  std::ostringstream why;
  std::string trace;  // the file and the steps so far, for the failure message
  bool failed = false;

  void fail(const std::string& what) {
    if (!failed) why << what << "\n" << trace;
    failed = true;
  }

  // A text as a save writes it (characters the encoding lacks as "?").
  std::u16string saved(const std::u16string& text) const { return decode(doc->decoder, doc->encoder->encode(text)); }

  // A text as the document's encoding will hold it once a fold puts it in the bytes.
  std::u16string settled(const std::u16string& text) const {
    if (doc->lossyFold == LossyFold::UsualForms)
      return decode(doc->decoder, doc->encoder->encode(withUsualForms(*doc->encoder, text)));
    return decode(doc->decoder, doc->encoder->encode(text));
  }

  Grid grid() const {
    Grid g(doc->rows());
    for (std::size_t r = 0; r < g.size(); ++r)
      for (std::size_t c = 0; c < doc->cols(); ++c) g[r].push_back(settled(doc->get(r, c)));
    return g;
  }
};

// The delimiters the documents are written with; '\x01' marks where the
// file's own delimiter goes inside a piece.
inline constexpr std::uint8_t kDelimiters[] = {',', '\t', ';', '|', '^'};

inline Bytes makeFile(Reader& in, bool shiftJis, std::uint8_t delim) {
  static const char* const pieces[] = {
      "a", "", "bc", "\"x\"", "\"q\"zz", "\"a\"\"b\"", "\"c\x01" "d\nE\"", " s ", "\xE3\x81\x82",
      "\"\"", "\"y\"\"\"", "t\"u", "k,l", "m\tn", "o;p|q",
  };
  static const char* const sjisPieces[] = {
      "\x87\x90", "\x81\xE0", "\xEE\xEF", "\xFA\x40", "\x82\xA0", "\x80", "\xFF",
      // Second bytes that are a pipe or a caret (ポ, タ, 表 ...); a lead whose pair with
      // them has no character (the byte is then read again on its own); a lead before
      // another lead, which is its second byte.
      "\x83\x7C", "\x83\x5E", "\x95\x5C", "\x8E\x7C", "\x85\x7C", "\x85\x5E", "\x82", "\x89\x89\x89\x7C",
  };
  static const char* const breaks[] = {"\r\n", "\n", "\r"};
  Bytes out;
  const auto put = [&](const char* s) {
    for (; *s; ++s) out.push_back(*s == '\x01' ? delim : static_cast<std::uint8_t>(*s));
  };
  if (!shiftJis && in.below(4) == 0) put("\xEF\xBB\xBF");
  const std::size_t rows = in.below(6);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t fields = 1 + in.below(4);
    for (std::size_t f = 0; f < fields; ++f) {
      if (f) out.push_back(delim);
      if (shiftJis && in.below(3) == 0)
        put(sjisPieces[in.below(std::size(sjisPieces))]);
      else if (!shiftJis && in.below(12) == 0)
        out.push_back(0xFF);  // undecodable in UTF-8
      else
        put(pieces[in.below(std::size(pieces))]);
    }
    if (r + 1 < rows || in.below(2)) put(breaks[in.below(3)]);
  }
  if (in.below(8) == 0) put("\x01\"open");
  return out;
}

inline const std::u16string kTexts[] = {
    u"", u"x", u"yz", u"a,b", u"c\td", u"e;f", u"g|h", u"q\"q", u"l\nm", u"\u3042", u" s ", u"\r", u"\u2252", u"\U0001F600", u"\"\"",
    u"\u301C", u"\u30DD|\u30BF^",
};

// One structural edit or merge with random arguments. Afterwards the bytes
// must be the folded bytes from before with exactly the recorded splices
// applied (every byte outside them the same), and the row count must have
// changed by exactly what the edit says.
inline std::string structural(Run& run, Reader& in, const CsvDocument& other) {
  CsvDocument& d = *run.doc;
  const SharedBytes folded = d.buildOut(d.pendingMarks(d.lossyFold == LossyFold::UsualForms)), u8Before = d.u8;
  const auto editsBefore = d.edits;
  // Inside a transaction the op joins the open group.
  const auto opCount = [&] { return d.undoStack.size() + d.pendingOps.size(); };
  const std::size_t rows = d.rows(), cols = d.cols(), ops = opCount();
  const auto arg = [&](std::size_t n) { return std::int64_t(in.below(n + 3)) - 1; };  // -1 … n+1
  std::int64_t expectRows = std::int64_t(rows);
  std::string what;
  Outcome outcome = Outcome::Unchanged;
  switch (in.below(8)) {
    case 0: {
      const std::int64_t at = arg(rows), count = arg(2);
      what = "insertRows " + std::to_string(at) + " " + std::to_string(count);
      outcome = insertRows(d, at, count);
      if (outcome == Outcome::Changed) expectRows += count;
      break;
    }
    case 1: {
      const std::int64_t at = arg(rows), count = arg(2);
      if (in.below(2) == 0) {
        what = "deleteRows " + std::to_string(at) + " " + std::to_string(count);
        outcome = deleteRows(d, at, count);
        if (outcome == Outcome::Changed)
          expectRows -= std::min<std::int64_t>(count, std::int64_t(rows) - std::max<std::int64_t>(at, 0));
        break;
      }
      // Two runs with a gap (or none) between them, as a filtered view gives.
      const std::uint32_t a = std::uint32_t(in.below(rows + 1)), b = a + std::uint32_t(in.below(3));
      const std::uint32_t c = b + std::uint32_t(in.below(2)), e = c + std::uint32_t(in.below(3));
      const std::uint32_t runs[4] = {a, b, c, e};
      what = "deleteRowRuns " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
             std::to_string(e);
      outcome = deleteRowRuns(d, runs);
      if (outcome == Outcome::Changed) {
        const auto inside = [&](std::uint32_t v) { return std::int64_t(std::min<std::size_t>(v, rows)); };
        expectRows -= inside(b) - inside(a) + inside(e) - inside(c);
      }
      break;
    }
    case 2: {
      const std::int64_t at = arg(cols), count = arg(2);
      what = "insertCols " + std::to_string(at) + " " + std::to_string(count);
      outcome = insertCols(d, at, count);
      break;
    }
    case 3: {
      const std::int64_t at = arg(cols), count = arg(2);
      what = "deleteCols " + std::to_string(at) + " " + std::to_string(count);
      outcome = deleteCols(d, at, count);
      break;
    }
    case 4: {
      const std::size_t col = in.below(cols + 1);
      const SortOptions options{in.below(2) == 1, in.below(2) == 1, arg(2)};
      what = "sortRows " + std::to_string(col) + (options.desc ? " desc" : "") + (options.numeric ? " numeric" : "") +
             " skip " + std::to_string(options.skipRows);
      outcome = sortRows(d, col, options);
      break;
    }
    case 5: {
      const std::int64_t from = arg(cols), count = arg(2), to = arg(cols);
      what = "moveCols " + std::to_string(from) + " " + std::to_string(count) + " " + std::to_string(to);
      outcome = moveCols(d, from, count, to);
      break;
    }
    case 6: {
      // Duplicate rows by every column or by one, below 0 … 2 header rows.
      std::vector<std::uint32_t> keys;
      if (in.below(2)) keys.push_back(std::uint32_t(in.below(cols + 1)));
      const std::size_t header = in.below(3);
      const std::vector<std::uint32_t> gone = duplicateRows(d, keys, header);
      what = "dedupe " + (keys.empty() ? std::string("all") : std::to_string(keys[0])) + " below " +
             std::to_string(header) + " (" + std::to_string(gone.size()) + " rows)";
      for (std::uint32_t r : gone)
        if (r < header) run.fail(what + ": a header row was listed");
      outcome = deleteRowList(d, gone);
      if (outcome == Outcome::Changed) expectRows -= std::int64_t(gone.size());
      break;
    }
    default: {
      const std::int64_t leaveOut = arg(2);
      what = "mergeCsv " + std::to_string(leaveOut);
      const MergeResult merged = mergeCsv(d, other, leaveOut);
      if (merged.appended) outcome = Outcome::Changed;
      expectRows += std::int64_t(merged.appended);
      if (!merged.problem.empty() && (d.u8 != u8Before || d.edits != editsBefore))
        run.fail(what + ": a refused merge changed the document");
      if (d.foldRefusal) outcome = Outcome::Refused;
      break;
    }
  }
  if (outcome == Outcome::OutOfMemory) run.fail(what + ": out of memory");
  if (outcome == Outcome::Refused) {
    // Folds are refused here: nothing may have changed.
    if (!d.foldRefusal || d.u8 != u8Before || d.edits != editsBefore || opCount() != ops)
      run.fail(what + ": a refused fold changed the document");
    d.foldRefusal.reset();
    return what + " (refused)";
  }
  if (!d.edits.empty() && outcome != Outcome::Unchanged) run.fail(what + ": the overlay was not folded");
  if (std::int64_t(d.rows()) != expectRows)
    run.fail(what + ": " + std::to_string(d.rows()) + " rows, expected " + std::to_string(expectRows));
  const bool recorded = opCount() > ops;
  if (recorded != (outcome == Outcome::Changed)) run.fail(what + ": recorded otherwise than it answered");
  if (!recorded) return what;
  const EditOp& op = d.txDepth > 0 ? d.pendingOps.back() : d.undoStack.back().back();
  const ByteView before = folded->view().subspan(d.off());
  std::vector<ByteSplice> splices;
  for (const RecordedSplice& s : op.splices) {
    if (s.pos + s.removed.size() > before.size() ||
        !std::equal(s.removed.begin(), s.removed.end(), before.begin() + s.pos))
      run.fail(what + ": a splice did not record the bytes it removed");
    splices.push_back({s.pos, std::uint32_t(s.pos + s.removed.size()), s.inserted});
  }
  const SharedBytes expected = spliceBytes(folded->view().first(d.off()), before, splices);
  if (!std::equal(expected->view().begin(), expected->view().end(), d.u8->view().begin(), d.u8->view().end()))
    run.fail(what + ": bytes outside the splices changed");
  return what;
}

// Everything that must hold after any step.
inline void checkSave(Run& run, const std::string& step) {
  const CsvDocument& d = *run.doc;
  for (const CellTexts::At& at : d.edits.inOrder())
    if (!d.dirtyCells.contains(at.r, at.c))
      return run.fail(step + ": overlay cell " + cellKey(at.r, at.c) + " not dirty");
  const SpliceSaveResult save = d.spliceSave();
  if (!save.out) return run.fail(step + ": no output");
  const ByteView out = save.out->view();
  if (!d.dirty() && !std::equal(out.begin(), out.end(), d.origU8->view().begin(), d.origU8->view().end()))
    return run.fail(step + ": clean, but the output is not the saved bytes");

  const VerifyResult v = d.verify(out, save.marks);
  if (!v.ng.empty()) return run.fail(step + ": verify: " + v.ng[0]);
  const VerifyResult whole = verifyFullIndex(d, out, save.marks);
  if (v.checked != whole.checked || v.ng != whole.ng) return run.fail(step + ": verify differs from the whole check");
  if (!out.empty()) {
    Bytes bent(out.begin(), out.end());
    bent[bent.size() * 7 / 13] ^= 0x2C;
    const VerifyResult a = d.verify(bent, save.marks), b = verifyFullIndex(d, bent, save.marks);
    if (a.checked != b.checked || a.ng != b.ng) return run.fail(step + ": verify differs on a bent output");
  }

  // An independent reading of the output with the plain reader.
  const ByteView outBody = out.subspan(d.off());
  const PlainIndex plain = indexCsvPlain(outBody, d.dialect());
  if (plain.rows.size() != d.rows()) return run.fail(step + ": the output has another number of rows");
  std::vector<std::size_t> widest(d.rows());
  for (std::size_t r = 0; r < d.rows(); ++r) widest[r] = d.idx.fieldCount(r);
  for (const CellMark& m : save.marks) widest[m.r] = std::max(widest[m.r], m.c + 1);
  for (std::size_t r = 0; r < d.rows(); ++r) {
    if (plain.rows[r].size() != widest[r]) return run.fail(step + ": row " + std::to_string(r) + " changed its fields");
    for (std::size_t c = 0; c < widest[r]; ++c) {
      const CellSpan& s = plain.rows[r][c];
      const bool marked = std::any_of(save.marks.begin(), save.marks.end(),
                                      [&](const CellMark& m) { return m.r == r && m.c == c; });
      if (marked) {
        std::u16string text = decode(d.decoder, outBody.subspan(s.cStart, s.cEnd - s.cStart));
        if (s.quoted) {
          std::u16string undoubled;
          for (std::size_t i = 0; i < text.size(); ++i) {
            undoubled += text[i];
            if (text[i] == u'"' && i + 1 < text.size() && text[i + 1] == u'"') ++i;
          }
          text = undoubled;
        }
        if (text != run.saved(d.get(r, c))) return run.fail(step + ": edited cell " + cellKey(r, c) + " reads otherwise");
      } else if (c < d.idx.fieldCount(r)) {
        const CellSpan mine = *d.idx.span(r, c);
        const ByteView a = d.body().subspan(mine.start, mine.end - mine.start);
        const ByteView b = outBody.subspan(s.start, s.end - s.start);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
          return run.fail(step + ": unedited cell " + cellKey(r, c) + " changed");
      }
    }
  }
}

// What a journal's replay must give back: the bytes a save would write, the
// dirty cells and the undo and redo depths (a transaction still open counts
// as the group it becomes once closed).
struct DocState {
  Bytes saved;
  std::vector<CellKey> dirty;
  std::size_t undo = 0, redo = 0;
  bool operator==(const DocState&) const = default;
};

inline DocState stateOf(const CsvDocument& d) {
  DocState o;
  const SharedBytes out = d.spliceSave().out;
  o.saved.assign(out->view().begin(), out->view().end());
  d.dirtyCells.forEach([&](CellKey k) { o.dirty.push_back(k); });
  std::sort(o.dirty.begin(), o.dirty.end());
  o.undo = d.undoStack.size() + (d.txDepth > 0 && !d.pendingOps.empty());
  o.redo = d.txDepth > 0 && !d.pendingOps.empty() ? 0 : d.redoStack.size();
  return o;
}

// A session's journal as it grows, with what the document was after each
// record; replaying any prefix on the bytes it was begun on must give the
// document as it was then.
struct JournalTrace {
  SharedBytes base;  // the bytes the journal was begun on
  Bytes bytes;
  std::vector<std::size_t> ends;  // where each record ends
  std::vector<DocState> after;    // the document after it

  void begin(const CsvDocument& d) {
    base = d.origU8;
    bytes.clear();
    ends.clear();
    after.clear();
  }
};

inline void checkJournal(Run& run, JournalTrace& trace, const std::optional<std::string>& label,
                         const std::string& step, bool everyCut) {
  CsvDocument& d = *run.doc;
  bool fresh = false;
  const Bytes more = d.journal->take(d, {"/p.csv", "stamp", label.value_or(""), "p.csv", {}, 0, 0}, &fresh);
  if (fresh && !trace.bytes.empty()) return run.fail(step + ": the journal began anew without a save");
  if (more.empty()) return;
  trace.bytes.insert(trace.bytes.end(), more.begin(), more.end());
  trace.ends.push_back(trace.bytes.size());
  trace.after.push_back(stateOf(d));
  const auto replay = [&](std::size_t length, std::size_t expectOps, const DocState& expect, const std::string& what) {
    // Bytes that read another way than the document did are opened with its decoder.
    // Bytes that read another way than the document did are opened with its
    // decoder, and always with its delimiter, as the binding names them.
    auto fresh = CsvDocument::open(trace.base, "p.csv", label, nullptr, d.delimiter());
    if (fresh->enc.name != d.enc.name) fresh = CsvDocument::open(trace.base, "p.csv", d.enc.name, nullptr, d.delimiter());
    const ReplayResult r = replayJournal(*fresh, ByteView(trace.bytes).first(length));
    if (r.applied != expectOps)
      return run.fail(step + ": " + what + ": replayed " + std::to_string(r.applied) + " ops of " +
                      std::to_string(expectOps) + " (" + r.problem + ")");
    const DocState got = stateOf(*fresh);
    if (got != expect)
      return run.fail(step + ": " + what + ": the replay left another document (" +
                      (got.saved != expect.saved ? "bytes " : "") + (got.dirty != expect.dirty ? "dirty cells " : "") +
                      (got.undo != expect.undo || got.redo != expect.redo ? "history" : "") + ")");
  };
  const JournalInfo info = readJournal(trace.bytes);
  if (!info.problem.empty()) return run.fail(step + ": the journal reads as " + info.problem);
  replay(trace.bytes.size(), info.ops, trace.after.back(), "whole journal");
  if (!everyCut || trace.ends.size() < 2) return;
  // Cut anywhere inside its last record: everything before it comes back.
  const std::size_t from = trace.ends[trace.ends.size() - 2];
  const JournalInfo before = readJournal(ByteView(trace.bytes).first(from));
  for (std::size_t cut = from; cut < trace.bytes.size() && !run.failed; ++cut)
    replay(cut, before.ops, trace.after[trace.after.size() - 2], "cut at byte " + std::to_string(cut));
}

inline std::string runHistoryProperty(const std::uint8_t* data, std::size_t size, bool journal = false) {
  Reader in(data, size);
  Run run;
  const bool shiftJis = in.below(3) == 0;
  const std::uint8_t delim = kDelimiters[in.below(std::size(kDelimiters))];
  // Half the documents are opened with their delimiter chosen, the others
  // with whatever detection makes of them (any delimiter must keep the
  // property).
  const std::optional<std::uint8_t> chosen = in.below(2) ? std::optional(delim) : std::nullopt;
  const Bytes file = makeFile(in, shiftJis, delim);
  auto bytes = std::make_shared<const ByteBuffer>(ByteBuffer::copyOf(file));
  const std::optional<std::string> label = shiftJis ? std::optional<std::string>("shift-jis") : std::nullopt;
  run.doc = CsvDocument::open(bytes, "p.csv", label, nullptr, chosen);
  if (!run.doc) return "could not open";
  CsvDocument& d = *run.doc;
  // Folds that would write "?" are refused, written so, or written with usual forms.
  const LossyFold policies[] = {LossyFold::Replace, LossyFold::Refuse, LossyFold::UsualForms};
  d.lossyFold = policies[in.below(3)];
  JournalTrace trace;
  if (journal) {
    startJournal(d);
    trace.begin(d);
  }
  // The file merged in: the same bytes, read the same way.
  const auto other = CsvDocument::open(bytes, "o.csv", label, nullptr, chosen);
  for (std::uint8_t b : file) {
    static const char hex[] = "0123456789ABCDEF";
    if (b >= 0x20 && b < 0x7F) run.trace += char(b);
    else run.trace += std::string("<") + hex[b >> 4] + hex[b & 15] + ">";
  }
  run.trace += " (delimiter " + delimiterName(d.delimiter()) + ")\n";

  std::vector<Grid> past, future;  // the grid before each undoable group, after each redoable one
  Grid txBefore;
  std::size_t steps = 0;
  while (!in.done() && !run.failed && steps++ < 60) {
    const std::size_t kind = in.below(16);
    const std::size_t groups = d.undoStack.size();
    const Grid before = run.grid();
    std::string step = "step " + std::to_string(steps);
    const std::size_t blockKind = kind == 7 ? in.below(5) : 0;
    if (kind == 7 && blockKind == 1) {
      // Fill down over two runs of rows (a gap between them, as hidden rows
      // leave) and one run of columns, as one step.
      const std::uint32_t a = std::uint32_t(in.below(d.rows() + 1)), b = a + 1 + std::uint32_t(in.below(3));
      const std::uint32_t c = b + std::uint32_t(in.below(2)), e = c + std::uint32_t(in.below(3));
      const std::uint32_t c0 = std::uint32_t(in.below(d.cols() + 1)), c1 = c0 + 1 + std::uint32_t(in.below(2));
      step += " fill " + std::to_string(a) + "-" + std::to_string(b) + "," + std::to_string(c) + "-" + std::to_string(e) +
              " cols " + std::to_string(c0) + "-" + std::to_string(c1);
      std::vector<std::uint32_t> rowRuns{a, b};
      if (e > c) rowRuns.insert(rowRuns.end(), {c, e});
      fillDown(d, rowRuns, {c0, c1});
    } else if (kind == 7 && blockKind == 0) {
      // A cleared block, as one step.
      const std::size_t r = in.below(d.rows() + 1), c = in.below(d.cols() + 1);
      const std::size_t r1 = r + in.below(3), c1 = c + in.below(3);
      step += " clear " + cellKey(r, c) + " to " + cellKey(r1, c1);
      clearBlock(d, r, r1, c, c1, true);
    } else if (kind == 7) {
      // A pasted block: up to three rows of up to three values.
      const std::size_t r = in.below(d.rows() + 1), c = in.below(d.cols() + 1);
      TsvRows block(1 + in.below(3));
      step += " paste " + cellKey(r, c);
      for (auto& row : block) {
        row.resize(1 + in.below(3));
        for (auto& value : row) {
          const std::size_t t = in.below(std::size(kTexts));
          value = kTexts[t];
          step += " " + std::to_string(t);
        }
        step += " /";
      }
      pasteTsv(d, r, c, toTsv(block));
    } else if (kind < 8) {
      const std::size_t r = in.below(d.rows() + 1), c = in.below(d.cols() + 1);
      const std::size_t t = in.below(std::size(kTexts));
      d.set(r, c, kTexts[t]);
      step += " set " + cellKey(r, c) + " text " + std::to_string(t);
    } else if (kind == 8) {
      if (d.txDepth == 0) txBefore = before;
      d.openTransaction();
      step += " open";
    } else if (kind == 9) {
      const bool outer = d.txDepth == 1;
      d.closeTransaction();
      if (outer && d.undoStack.size() > groups) {
        past.push_back(txBefore);
        future.clear();
      }
      step += " close";
    } else if (kind <= 11) {
      const SharedBytes u8Before = d.u8;
      const auto editsBefore = d.edits;
      const std::size_t undoBefore = d.undoStack.size(), redoBefore = d.redoStack.size();
      const bool did = d.undo();
      step += " undo";
      if (!did && d.foldRefusal) {
        step += " (refused)";
        if (d.u8 != u8Before || d.edits != editsBefore || d.undoStack.size() != undoBefore ||
            d.redoStack.size() != redoBefore || run.grid() != before)
          run.fail(step + ": a refused undo changed the document");
        d.foldRefusal.reset();
      } else if (did != (d.txDepth == 0 && !past.empty())) run.fail(step + ": undo answered otherwise");
      if (did) {
        future.push_back(before);
        if (run.grid() != past.back()) run.fail(step + ": undo did not bring back the texts");
        past.pop_back();
      }
    } else if (kind == 12) {
      const SharedBytes u8Before = d.u8;
      const auto editsBefore = d.edits;
      const std::size_t undoBefore = d.undoStack.size(), redoBefore = d.redoStack.size();
      const bool did = d.redo();
      step += " redo";
      if (!did && d.foldRefusal) {
        step += " (refused)";
        if (d.u8 != u8Before || d.edits != editsBefore || d.undoStack.size() != undoBefore ||
            d.redoStack.size() != redoBefore || run.grid() != before)
          run.fail(step + ": a refused redo changed the document");
        d.foldRefusal.reset();
      } else if (did != (d.txDepth == 0 && !future.empty())) run.fail(step + ": redo answered otherwise");
      if (did) {
        past.push_back(before);
        if (run.grid() != future.back()) run.fail(step + ": redo did not bring back the texts");
        future.pop_back();
      }
    } else if (kind <= 14) {
      step += " " + structural(run, in, *other);
    } else {
      if (d.txDepth > 0) continue;
      const SpliceSaveResult save = d.spliceSave();
      if (!d.markSaved(save.out)) run.fail(step + ": a save with nothing in between was not taken");
      if (d.dirty() || d.canUndo() || d.canRedo() || d.u8 != save.out) run.fail(step + ": not clean after the save");
      past.clear();
      future.clear();
      step += " save";
      if (journal) trace.begin(d);
    }
    run.trace += step + "\n";
    if (d.txDepth == 0 && d.undoStack.size() > groups && kind != 9 && kind != 12) {
      past.push_back(before);
      future.clear();
    }
    checkSave(run, step);
    if (journal && !run.failed) checkJournal(run, trace, label, step, in.below(4) == 0);
  }
  while (d.txDepth > 0) d.closeTransaction();
  // Undoing everything to the end, whatever it folds ("?" accepted if asked).
  if (d.lossyFold == LossyFold::Refuse) d.lossyFold = LossyFold::Replace;
  while (!run.failed && d.undo()) checkSave(run, "final undo");
  if (!run.failed) {
    const ByteView now = d.u8->view(), saved = d.origU8->view();
    if (!std::equal(now.begin(), now.end(), saved.begin(), saved.end()))
      run.fail("after undoing everything the bytes are not the saved ones");
    else if (d.dirty())
      run.fail("after undoing everything the document is still dirty");
  }
  return run.failed ? run.why.str() : std::string();
}

}  // namespace qv::prop
