#pragma once
// The property behind the save path and the history, driven by a stream of
// bytes (from libFuzzer, or from a seeded generator in the unit tests).
//
// A document is made from the bytes: odd quoting, bytes after closing quotes,
// mixed line endings, with or without a final line break, a byte-order mark,
// Shift_JIS duplicate forms, undecodable bytes, short rows, an unclosed quote.
// Then random steps run: set, transactions, undo, redo, a row inserted or
// deleted (recorded as a splice op, as structural edits record them) and
// saves. After every step:
//   - spliceSave's output, indexed by the plain reader, has the document's
//     rows and fields, every unedited cell with its exact input bytes and
//     every edited cell reading as the text the document shows;
//   - verify finds nothing, and answers as the whole-index check does, also
//     on the output with one byte changed;
//   - a document that says it is clean would save its baseline bytes;
//   - undo and redo bring back the texts the grid showed around the group.
// At the end, undoing everything gives back the baseline bytes exactly, and
// the document is clean.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "document/csv_document.h"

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

  // A text as the document's encoding will hold it once it is in the bytes.
  std::u16string settled(const std::u16string& text) const {
    return decode(doc->decoder, doc->encoder->encode(text));
  }

  Grid grid() const {
    Grid g(doc->rows());
    for (std::size_t r = 0; r < g.size(); ++r)
      for (std::size_t c = 0; c < doc->cols(); ++c) g[r].push_back(settled(doc->get(r, c)));
    return g;
  }
};

inline Bytes makeFile(Reader& in, bool shiftJis) {
  static const char* const pieces[] = {
      "a", "", "bc", "\"x\"", "\"q\"zz", "\"a\"\"b\"", "\"c,d\nE\"", " s ", "\xE3\x81\x82",
      "\"\"", "\"y\"\"\"", "t\"u",
  };
  static const char* const sjisPieces[] = {
      "\x87\x90", "\x81\xE0", "\xEE\xEF", "\xFA\x40", "\x82\xA0", "\x80", "\xFF",
  };
  static const char* const breaks[] = {"\r\n", "\n", "\r"};
  Bytes out;
  const auto put = [&](const char* s) { out.insert(out.end(), s, s + std::strlen(s)); };
  if (!shiftJis && in.below(4) == 0) put("\xEF\xBB\xBF");
  const std::size_t rows = in.below(6);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t fields = 1 + in.below(4);
    for (std::size_t f = 0; f < fields; ++f) {
      if (f) out.push_back(',');
      if (shiftJis && in.below(3) == 0)
        put(sjisPieces[in.below(std::size(sjisPieces))]);
      else if (!shiftJis && in.below(12) == 0)
        out.push_back(0xFF);  // undecodable in UTF-8
      else
        put(pieces[in.below(std::size(pieces))]);
    }
    if (r + 1 < rows || in.below(2)) put(breaks[in.below(3)]);
  }
  if (in.below(8) == 0) put(",\"open");
  return out;
}

inline const std::u16string kTexts[] = {
    u"", u"x", u"yz", u"a,b", u"q\"q", u"l\nm", u"\u3042", u" s ", u"\r", u"\u2252", u"\U0001F600", u"\"\"",
};

// A row inserted before row `at` (or appended) or row `at` deleted, folded and
// recorded the way structural edits are.
inline void structural(Run& run, bool insert, std::size_t at) {
  CsvDocument& d = *run.doc;
  if (!d.materialize()) return run.fail("fold failed");
  const std::size_t rows = d.rows();
  const std::uint32_t bodyLen = static_cast<std::uint32_t>(d.body().size());
  RecordedSplice s;
  DirtyShift shift{'r', 0, 0};
  if (insert) {
    at = std::min(at, rows);
    if (at == rows && rows > 0) {
      const CellSpan last = *d.idx.span(rows - 1, d.idx.fieldCount(rows - 1) - 1);
      if (last.quoted && last.cEnd == last.end) return;  // would land inside the open quote
    }
    s.pos = d.rowStart(at);
    const Bytes eol = d.eolBytes();
    if (at == rows && bodyLen > 0 && d.body()[bodyLen - 1] != '\n' && d.body()[bodyLen - 1] != '\r')
      s.inserted = eol;
    s.inserted.insert(s.inserted.end(), std::max<std::size_t>(1, d.cols()) - 1, ',');
    s.inserted.insert(s.inserted.end(), eol.begin(), eol.end());
    shift = {'r', std::int64_t(at), 1};
  } else {
    if (rows == 0) return;
    at %= rows;
    s.pos = d.rowStart(at);
    const std::uint32_t to = at + 1 < rows ? d.rowStart(at + 1) : bodyLen;
    s.removed.assign(d.body().begin() + s.pos, d.body().begin() + to);
    shift = {'r', std::int64_t(at), -1};
  }
  std::vector<ByteSplice> splices{{s.pos, static_cast<std::uint32_t>(s.pos + s.removed.size()), s.inserted}};
  if (!d.materialize(std::move(splices))) return run.fail("splice failed");
  d.shiftDirty('r', shift.at, shift.delta);
  d.structDirty = true;
  EditOp op;
  op.kind = EditKind::Splice;
  op.splices.push_back(std::move(s));
  op.shift = shift;
  d.record(std::move(op));
}

// Everything that must hold after any step.
inline void checkSave(Run& run, const std::string& step) {
  const CsvDocument& d = *run.doc;
  for (const auto& [key, text] : d.edits)
    if (!d.dirtyCells.count(key)) return run.fail(step + ": overlay key " + key + " not dirty");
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
  const PlainIndex plain = indexCsvPlain(outBody);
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
        if (text != run.settled(d.get(r, c))) return run.fail(step + ": edited cell " + cellKey(r, c) + " reads otherwise");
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

inline std::string runHistoryProperty(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Run run;
  const bool shiftJis = in.below(3) == 0;
  const Bytes file = makeFile(in, shiftJis);
  auto bytes = std::make_shared<const ByteBuffer>(ByteBuffer::copyOf(file));
  run.doc = CsvDocument::open(bytes, "p.csv", shiftJis ? std::optional<std::string>("shift-jis") : std::nullopt);
  if (!run.doc) return "could not open";
  CsvDocument& d = *run.doc;
  for (std::uint8_t b : file) {
    static const char hex[] = "0123456789ABCDEF";
    if (b >= 0x20 && b < 0x7F) run.trace += char(b);
    else run.trace += std::string("<") + hex[b >> 4] + hex[b & 15] + ">";
  }
  run.trace += "\n";

  std::vector<Grid> past, future;  // the grid before each undoable group, after each redoable one
  Grid txBefore;
  std::size_t steps = 0;
  while (!in.done() && !run.failed && steps++ < 60) {
    const std::size_t kind = in.below(16);
    const std::size_t groups = d.undoStack.size();
    const Grid before = run.grid();
    std::string step = "step " + std::to_string(steps);
    if (kind < 8) {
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
      const bool did = d.undo();
      step += " undo";
      if (did != (d.txDepth == 0 && !past.empty())) run.fail(step + ": undo answered otherwise");
      if (did) {
        future.push_back(before);
        if (run.grid() != past.back()) run.fail(step + ": undo did not bring back the texts");
        past.pop_back();
      }
    } else if (kind == 12) {
      const bool did = d.redo();
      step += " redo";
      if (did != (d.txDepth == 0 && !future.empty())) run.fail(step + ": redo answered otherwise");
      if (did) {
        past.push_back(before);
        if (run.grid() != future.back()) run.fail(step + ": redo did not bring back the texts");
        future.pop_back();
      }
    } else if (kind <= 14) {
      structural(run, kind == 13, in.below(d.rows() + 1));
      step += kind == 13 ? " insert row" : " delete row";
    } else {
      if (d.txDepth > 0) continue;
      const SpliceSaveResult save = d.spliceSave();
      if (!d.markSaved(save.out)) run.fail(step + ": a save with nothing in between was not taken");
      if (d.dirty() || d.canUndo() || d.canRedo() || d.u8 != save.out) run.fail(step + ": not clean after the save");
      past.clear();
      future.clear();
      step += " save";
    }
    run.trace += step + "\n";
    if (d.txDepth == 0 && d.undoStack.size() > groups && kind != 9 && kind != 12) {
      past.push_back(before);
      future.clear();
    }
    checkSave(run, step);
  }
  while (d.txDepth > 0) d.closeTransaction();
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
