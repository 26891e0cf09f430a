// The document, as page/document/document.ts wraps it. The page copies a
// file's bytes once, into a block it got from allocBytes, and the document
// takes that block over. Everything handed back is a copy or a plain value;
// failures are reported as values (this build cannot unwind exceptions).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdlib>

#include "document/csv_document.h"
#include "document/merge.h"
#include "document/structural.h"
#include "wasm/js_values.h"

namespace {

using emscripten::val;

const char* failureCode(qv::OpenFailure failure) {
  switch (failure) {
    case qv::OpenFailure::TooLarge: return "too-large";
    case qv::OpenFailure::UnknownEncoding: return "unknown-encoding";
    case qv::OpenFailure::BadDelimiter: return "bad-delimiter";
    case qv::OpenFailure::OutOfMemory: break;
  }
  return "out-of-memory";
}

val spanJs(const qv::CellSpan& s) {
  val o = val::object();
  o.set("start", s.start);
  o.set("end", s.end);
  o.set("quoted", s.quoted);
  o.set("cStart", s.cStart);
  o.set("cEnd", s.cEnd);
  return o;
}

class DocumentJs {
 public:
  // Takes over `size` bytes at `address` (from allocBytes), also when opening
  // fails. `delimiter`: the chosen byte, or -1 to detect it; `expected`: the
  // prior of that detection, or -1 for the file name's.
  DocumentJs(double address, double size, const std::string& fileName, const std::string& manualLabel,
             int delimiter, int expected) {
    auto bytes = std::make_shared<const qv::ByteBuffer>(
        qv::ByteBuffer::adopt(reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address)),
                                 static_cast<std::size_t>(size)));
    qv::OpenFailure why{};
    doc_ = qv::CsvDocument::open(std::move(bytes), fileName,
                                 manualLabel.empty() ? std::nullopt : std::optional(manualLabel), &why,
                                 delimiter >= 0 && delimiter < 256
                                     ? std::optional(static_cast<std::uint8_t>(delimiter))
                                     : (delimiter < 0 ? std::nullopt : std::optional(std::uint8_t{0})),
                                 expected > 0 && expected < 128 ? std::optional(static_cast<std::uint8_t>(expected))
                                                                : std::nullopt);
    if (!doc_) failure_ = failureCode(why);
  }

  std::string failure() const { return failure_; }
  // Where the document lives, for the bindings of other files that take it
  // (bind_clipboard.cpp, bind_find.cpp); only page/document/ holds it, as it holds the
  // document itself.
  double address() const { return static_cast<double>(reinterpret_cast<std::uintptr_t>(doc_.get())); }

  double byteLength() const { return static_cast<double>(doc_->u8->size()); }
  val u8() const { return qv::wasm::jsBytes(doc_->u8->view()); }
  val origU8() const { return qv::wasm::jsBytes(doc_->origU8->view()); }
  val enc() const {
    val o = val::object();
    o.set("name", doc_->enc.name);
    o.set("bom", doc_->enc.bom);
    o.set("label", doc_->enc.label);
    return o;
  }
  std::string eol() const { return std::string(qv::eolName(doc_->idx.eol())); }
  int delim() const { return doc_->idx.delim(); }
  val delimiter() const {
    val o = val::object();
    o.set("byte", doc_->delim.byte);
    o.set("guessed", doc_->delim.guessed);
    o.set("chosen", doc_->delim.chosen);
    o.set("label", qv::delimiterLabel(doc_->delim.byte));
    return o;
  }
  val hints() const {
    val o = val::object();
    o.set("reopenAs", doc_->hints.reopenAs);
    o.set("binary", doc_->hints.binary);
    return o;
  }
  double fieldCount(double row) const { return static_cast<double>(doc_->idx.fieldCount(index(row))); }
  std::string fileName() const { return doc_->fileName; }
  void setFileName(const std::string& name) { doc_->fileName = name; }

  val edits() const {
    val out = val::array();
    for (const qv::CellTexts::At& at : doc_->edits.inOrder()) {
      val pair = val::array();
      pair.call<void>("push", val(qv::cellKey(at.r, at.c)), qv::wasm::jsString(at.text));
      out.call<void>("push", pair);
    }
    return out;
  }
  val dirtyCells() const {
    val out = val::array();
    for (const qv::CellKey key : doc_->dirtyCells.inOrder())
      out.call<void>("push", val(qv::cellKey(qv::keyRow(key), qv::keyCol(key))));
    return out;
  }
  bool structDirty() const { return doc_->structDirty; }

  double off() const { return static_cast<double>(doc_->off()); }
  double rows() const { return static_cast<double>(doc_->rows()); }
  double cols() const { return static_cast<double>(doc_->cols()); }
  bool dirty() const { return doc_->dirty(); }
  double editCount() const { return static_cast<double>(doc_->editCount()); }

  bool isDirty(double row, double col) const { return doc_->isDirty(index(row), index(col)); }
  val get(double row, double col) const {
    text_.clear();
    doc_->appendGet(index(row), index(col), text_);
    return qv::wasm::jsString(text_);
  }
  val getPrefix(double row, double col, double maxUnits) const {
    text_.clear();
    doc_->appendGetPrefix(index(row), index(col), maxUnits > 0 ? static_cast<std::size_t>(whole(maxUnits)) : 0, text_);
    return qv::wasm::jsString(text_);
  }
  val cellText(double row, double col) const {
    text_.clear();
    doc_->appendCellText(index(row), index(col), text_);
    return qv::wasm::jsString(text_);
  }
  void set(double row, double col, const val& text) {
    if (valid(row) && valid(col)) doc_->set(index(row), index(col), qv::wasm::utf16FromJs(text));
  }
  void applySet(double row, double col, const val& text) {
    if (valid(row) && valid(col)) doc_->applySet(index(row), index(col), qv::wasm::utf16FromJs(text));
  }
  val cellSpan(double row, double col) const {
    const auto span = doc_->cellSpan(index(row), index(col));
    return span ? spanJs(*span) : val::null();
  }
  val fieldBytes(const val& text) const {
    return qv::wasm::jsBytes(doc_->fieldBytes(qv::wasm::utf16FromJs(text)));
  }
  // {unclosed, firstStray: [row, col] or null, strayCount}
  val quoteFaults() const {
    const qv::QuoteFaults f = doc_->idx.quoteFaults();
    auto cell = [](const std::optional<qv::CellAt>& at) {
      if (!at) return val::null();
      val pair = val::array();
      pair.call<void>("push", static_cast<double>(at->row), static_cast<double>(at->col));
      return pair;
    };
    val o = val::object();
    o.set("unclosed", cell(f.unclosed));
    o.set("firstStray", cell(f.firstStray));
    o.set("strayCount", static_cast<double>(f.strayCount));
    return o;
  }
  // What an edit of the cell would replace: {holds} (whether the bytes can
  // take one there), {bytes} (its whole span), {unclosed} (it is the field of
  // an unclosed quote, holding everything to the end of the file).
  val cellBytes(double row, double col) const {
    const std::size_t r = index(row), c = index(col);
    const auto span = doc_->cellSpan(r, c);
    val o = val::object();
    o.set("holds", doc_->canHoldEdit(r, c));
    o.set("bytes", span ? static_cast<double>(span->end - span->start) : 0.0);
    o.set("unclosed", span && span->quoted && span->cEnd == span->end);
    return o;
  }
  double unrepresentableCount() const { return static_cast<double>(doc_->unrepresentableCount()); }
  double unrepresentable(double row, double col) const {
    return static_cast<double>(doc_->unrepresentable(index(row), index(col)));
  }
  val eolBytes() const { return qv::wasm::jsBytes(doc_->eolBytes()); }
  double rowStart(double row) const { return doc_->rowStart(index(row)); }

  // ---- Folds of text the encoding cannot write ----
  // 0 refuse (the default), 1 write "?", 2 write usual forms, then "?".
  void setLossyFold(int mode) {
    doc_->lossyFold = mode == 1 ? qv::LossyFold::Replace : mode == 2 ? qv::LossyFold::UsualForms : qv::LossyFold::Refuse;
  }
  // The report of the last refused fold, once ({chars, withUsualForm, cells,
  // first: [{row, col, chars}]}); null when none was refused.
  val takeFoldRefusal() {
    if (!doc_->foldRefusal) return val::null();
    val o = reportJs(*doc_->foldRefusal);
    doc_->foldRefusal.reset();
    return o;
  }
  // The same report for the pending edits as they stand (the save's question).
  val lossReport(double firstCells) const { return reportJs(doc_->lossReport(static_cast<std::size_t>(whole(firstCells)))); }
  static val reportJs(const qv::LossReport& r) {
    val o = val::object();
    o.set("chars", static_cast<double>(r.chars));
    o.set("withUsualForm", static_cast<double>(r.withUsualForm));
    o.set("cells", static_cast<double>(r.cells));
    val first = val::array();
    for (const qv::LossyCell& cell : r.first) {
      val c = val::object();
      c.set("row", static_cast<double>(cell.r));
      c.set("col", static_cast<double>(cell.c));
      c.set("chars", qv::wasm::jsString(cell.chars));
      first.call<void>("push", c);
    }
    o.set("first", first);
    return o;
  }

  // ---- History ----
  bool undo() { return doc_->undo(); }
  bool redo() { return doc_->redo(); }
  bool canUndo() const { return doc_->canUndo(); }
  bool canRedo() const { return doc_->canRedo(); }
  void openTransaction() { doc_->openTransaction(); }
  void closeTransaction() { doc_->closeTransaction(); }

  // ---- Structural edits and merge ----
  // 1 changed, 0 nothing to do, -1 out of memory.
  int insertRows(double at, double count) { return outcome(qv::insertRows(*doc_, whole(at), whole(count))); }
  int deleteRows(double at, double count) { return outcome(qv::deleteRows(*doc_, whole(at), whole(count))); }
  int deleteRowRuns(const val& runs) {
    return outcome(qv::deleteRowRuns(*doc_, emscripten::convertJSArrayToNumberVector<std::uint32_t>(runs)));
  }
  int insertCols(double at, double count) { return outcome(qv::insertCols(*doc_, whole(at), whole(count))); }
  int deleteCols(double at, double count) { return outcome(qv::deleteCols(*doc_, whole(at), whole(count))); }
  int moveCols(double from, double count, double to) {
    return outcome(qv::moveCols(*doc_, whole(from), whole(count), whole(to)));
  }
  // The number of rows sorted (0 when the order did not change), -1 out of memory.
  double sortRows(double col, bool desc, bool numeric, double skipRows) {
    std::size_t sorted = 0;
    const qv::Outcome o = qv::sortRows(*doc_, index(col), qv::SortOptions{desc, numeric, whole(skipRows)}, &sorted);
    return o == qv::Outcome::OutOfMemory ? -1 : static_cast<double>(sorted);
  }
  // The problem text, or "" when the documents fit together.
  std::string mergeProblem(const DocumentJs& other) const {
    return qv::mergeProblem(*doc_, *other.doc_).value_or("");
  }
  // The number of rows appended; the problem text when there is one; null when memory ran out.
  val mergeCsv(const DocumentJs& other, double leaveOut) {
    const qv::MergeResult r = qv::mergeCsv(*doc_, *other.doc_, whole(leaveOut));
    if (!r.problem.empty()) return val(r.problem);
    return r.outOfMemory ? val::null() : val(static_cast<double>(r.appended));
  }

  // ---- Splice engine and save ----
  val pendingMarks() const { return marksJs(doc_->pendingMarks()); }
  val buildOutRaw(const val& splices) const { return bytesOrNull(doc_->buildOutRaw(splicesFromJs(splices))); }
  val buildOut(const val& marks) const { return bytesOrNull(doc_->buildOut(marksFromJs(marks))); }
  bool materialize(const val& splices) { return doc_->materialize(splicesFromJs(splices)); }
  val spliceSave() const {
    qv::SpliceSaveResult save = doc_->spliceSave();
    val o = val::object();
    o.set("out", bytesOrNull(save.out));
    o.set("marks", marksJs(save.marks));
    return o;
  }
  val verify(const val& out, const val& marks) const {
    return verifyJs(doc_->verify(qv::wasm::bytesFromJs(out), marksFromJs(marks)));
  }
  static val verifyJs(const qv::VerifyResult& v) {
    val o = val::object();
    o.set("checked", static_cast<double>(v.checked));
    val ng = val::array();
    for (const std::string& problem : v.ng) ng.call<void>("push", val(problem));
    o.set("ng", ng);
    return o;
  }
  bool markSaved(const val& written) {
    return doc_->markSaved(std::make_shared<const qv::ByteBuffer>(
        qv::ByteBuffer::copyOf(qv::wasm::bytesFromJs(written))));
  }

  // A save written a piece at a time, the output never held whole:
  // prepareSave plans it (its length), verifyPrepared checks it, preparedPiece
  // lends one piece of it to the bridge (the document's own bytes where the
  // piece is unchanged, else built), and markPreparedSaved
  // writes the edits into the document's own bytes. Besides the document,
  // the save holds one piece.
  double prepareSave(bool usualForms) {
    plan_ = doc_->planSave(usualForms);
    return static_cast<double>(plan_.size);
  }
  val verifyPrepared() const {
    return verifyJs(plan_.source ? doc_->verifyPlanned(plan_) : qv::VerifyResult{});
  }
  // Bytes [offset, offset + length) of the output as a view of WebAssembly
  // memory, valid only until the next call that may allocate; null when
  // memory ran out.
  val preparedPiece(double offset, double length) {
    const auto at = static_cast<std::size_t>(offset), n = static_cast<std::size_t>(length);
    if (!plan_.source || at > plan_.size || n > plan_.size - at) return val::null();
    // An unchanged stretch is lent as it lies in the document.
    if (const qv::ByteView same = plan_.unchanged(at, n); same.size() == n && n > 0)
      return val(emscripten::typed_memory_view(n, same.data()));
    if (piece_.size() < n) {
      piece_ = qv::ByteBuffer();
      piece_ = qv::ByteBuffer::allocate(n);
      if (piece_.size() < n) return val::null();
    }
    plan_.copy(at, std::span(piece_.data(), n));
    return val(emscripten::typed_memory_view(n, piece_.data()));
  }
  val preparedCopy() const { return plan_.source ? bytesOrNull(plan_.whole()) : val::null(); }
  // 1 the document is clean, 0 it changed while the output was written (the
  // output is only its baseline now), -1 memory ran out (nothing changed).
  int markPreparedSaved() {
    if (!plan_.source) return -1;
    piece_ = qv::ByteBuffer();
    const std::optional<bool> clean = doc_->markPlannedSaved(plan_);
    return clean ? (*clean ? 1 : 0) : -1;
  }
  void dropPrepared() {
    plan_ = qv::PlannedSave{};
    piece_ = qv::ByteBuffer();
  }

  // `delimiter`: the export's, or -1 for the document's own.
  val convertSave(const std::string& label, bool bom, int delimiter) const {
    const std::optional<qv::ConvertResult> r = doc_->convertSave(
        label, bom, delimiter >= 0 ? std::optional(static_cast<std::uint8_t>(delimiter & 0xFF)) : std::nullopt);
    if (!r) return val::null();
    val o = val::object();
    o.set("out", qv::wasm::jsBytes(r->out));
    o.set("lossy", static_cast<double>(r->lossy));
    return o;
  }

 private:
  static val bytesOrNull(const qv::SharedBytes& b) { return b ? qv::wasm::jsBytes(b->view()) : val::null(); }
  static std::uint32_t offset(const val& v) {
    const double d = v.isNumber() ? v.as<double>() : 0;
    return d > 0 && d < 4294967296.0 ? static_cast<std::uint32_t>(d) : 0;
  }
  static val marksJs(const std::vector<qv::CellMark>& marks) {
    val out = val::array();
    for (const qv::CellMark& m : marks) {
      val o = val::object();
      o.set("r", static_cast<double>(m.r));
      o.set("c", static_cast<double>(m.c));
      o.set("start", m.start);
      o.set("end", m.end);
      o.set("bytes", qv::wasm::jsBytes(m.bytes));
      out.call<void>("push", o);
    }
    return out;
  }
  static std::vector<qv::CellMark> marksFromJs(const val& marks) {
    std::vector<qv::CellMark> out;
    const auto n = marks["length"].as<unsigned>();
    for (unsigned i = 0; i < n; ++i) {
      const val m = marks[i];
      out.push_back(qv::CellMark{index(m["r"].as<double>()), index(m["c"].as<double>()), offset(m["start"]),
                                 offset(m["end"]), qv::wasm::bytesFromJs(m["bytes"])});
    }
    return out;
  }
  static std::vector<qv::ByteSplice> splicesFromJs(const val& splices) {
    std::vector<qv::ByteSplice> out;
    const auto n = splices["length"].as<unsigned>();
    for (unsigned i = 0; i < n; ++i) {
      const val s = splices[i];
      out.push_back(qv::ByteSplice{offset(s["start"]), offset(s["end"]), qv::wasm::bytesFromJs(s["bytes"])});
    }
    return out;
  }

  // A refused fold changed nothing: 0, with the refusal for takeFoldRefusal.
  static int outcome(qv::Outcome o) {
    return o == qv::Outcome::Changed ? 1 : o == qv::Outcome::OutOfMemory ? -1 : 0;
  }
  // A position or count from JavaScript: truncated, NaN as 0, kept within ±2^53.
  static std::int64_t whole(double v) {
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -9007199254740992.0, 9007199254740992.0));
  }

  // Row and column numbers come from JavaScript as doubles; anything that is
  // not a whole number in range addresses no cell.
  static bool valid(double v) { return v >= 0 && v < 4294967296.0 && v == static_cast<double>(static_cast<std::uint64_t>(v)); }
  static std::size_t index(double v) { return valid(v) ? static_cast<std::size_t>(v) : SIZE_MAX; }

  std::unique_ptr<qv::CsvDocument> doc_;
  qv::PlannedSave plan_;
  qv::ByteBuffer piece_;  // the last piece built for the write
  std::string failure_;
  mutable std::u16string text_;  // reused by get, so that reading a cell allocates nothing
};

// A block of WebAssembly memory for the page to copy a file into; 0 when
// memory ran out. Given to a document, or back with freeBytes.
double allocBytes(double size) {
  if (size < 0 || size > 4294967295.0) return 0;
  // With a little room behind the bytes, a save whose edits make the file a
  // little longer writes them into this same block (see CsvDocument::markPlannedSaved).
  const auto n = static_cast<std::size_t>(size);
  void* block = std::malloc(n + n / 1024 + 4096);
  if (!block) block = std::malloc(n > 0 ? n : 1);
  // Memory grown now for the index the file gets next (about 5/8 of it for
  // fields of ten bytes) and left free: the bridge asks for 2 MB pages over
  // the memory behind the block as it fills it, so the index is written into
  // them too. Growing memory costs nothing until it is written.
  // (Through a volatile pointer: a plain malloc and free of it are elided.)
  if (block && n >= (std::size_t{64} << 20)) {
    void* volatile room = std::malloc(n / 8 * 5);
    std::free(room);
  }
  return static_cast<double>(reinterpret_cast<std::uintptr_t>(block));
}
void freeBytes(double address) { std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address))); }

// Once the first `filled` bytes of a block from allocBytes are in, grows the
// memory behind it further where they show that the file's index will need
// more room than allocBytes made (fields of a few bytes: an index larger than
// the file), so that the bridge asks for 2 MB pages over all of it as it
// reads the rest.
void growIndexRoom(double address, double filled, double size) {
  if (!(filled > 0) || !(size >= filled) || size > 4294967295.0) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
  const qv::IndexSize sample = qv::estimateIndexSize(qv::ByteView(data, static_cast<std::size_t>(filled)));
  const double scale = size / filled;
  const double need = (static_cast<double>(sample.fields) + 2.0 * static_cast<double>(sample.rows)) * scale * 4;
  const auto n = static_cast<std::size_t>(size);
  if (n < (std::size_t{64} << 20) || need <= static_cast<double>(n / 8 * 5) || need > 4294967295.0) return;
  void* volatile room = std::malloc(static_cast<std::size_t>(need));
  std::free(room);
}

// The dialect of a delimiter's code, plus 0x100 for Shift_JIS bytes.
qv::Dialect dialectOf(int delimiter) {
  const int byte = delimiter & 0xFF;
  return qv::Dialect(static_cast<std::uint8_t>(byte > 0 && byte < 128 ? byte : ','), (delimiter & 0x100) != 0);
}

// Indexes the bytes at an address and gives the number of fields: the
// indexer alone, for the benchmarks.
double indexFieldCount(double address, double size, int delimiter) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
  auto index = qv::tryIndexCsv(qv::ByteView(data, static_cast<std::size_t>(size)), dialectOf(delimiter));
  return index ? static_cast<double>(index->totalFields()) : -1;
}

// Whether the fast scanner of this build (SIMD128) and the portable one index
// the bytes exactly as the byte-at-a-time reference does: the differential
// check of the WebAssembly scanner, run by the Node tests.
bool indexMatchesReference(const val& u8, int delimiter) {
  const qv::Bytes bytes = qv::wasm::bytesFromJs(u8);
  const qv::Dialect delim = dialectOf(delimiter);
  const qv::PlainIndex reference = qv::indexCsvPlain(bytes, delim);
  for (auto scanner : {qv::IndexScanner::Auto, qv::IndexScanner::Portable}) {
    const auto index = qv::tryIndexCsv(bytes, delim, nullptr, scanner);
    if (!index || qv::expand(*index) != reference) return false;
  }
  return qv::scannerAvailable(qv::IndexScanner::Simd128);
}

}  // namespace

EMSCRIPTEN_BINDINGS(qv_document) {
  emscripten::function("indexMatchesReference", &indexMatchesReference);
  emscripten::function("allocBytes", &allocBytes);
  emscripten::function("growIndexRoom", &growIndexRoom);
  emscripten::function("freeBytes", &freeBytes);
  emscripten::function("indexFieldCount", &indexFieldCount);
  emscripten::class_<DocumentJs>("CsvDocumentCore")
      .constructor<double, double, const std::string&, const std::string&, int, int>()
      .function("failure", &DocumentJs::failure)
      .function("address", &DocumentJs::address)
      .function("byteLength", &DocumentJs::byteLength)
      .function("u8", &DocumentJs::u8)
      .function("origU8", &DocumentJs::origU8)
      .function("enc", &DocumentJs::enc)
      .function("eol", &DocumentJs::eol)
      .function("delim", &DocumentJs::delim)
      .function("delimiter", &DocumentJs::delimiter)
      .function("hints", &DocumentJs::hints)
      .function("fieldCount", &DocumentJs::fieldCount)
      .function("fileName", &DocumentJs::fileName)
      .function("setFileName", &DocumentJs::setFileName)
      .function("edits", &DocumentJs::edits)
      .function("dirtyCells", &DocumentJs::dirtyCells)
      .function("structDirty", &DocumentJs::structDirty)
      .function("off", &DocumentJs::off)
      .function("rows", &DocumentJs::rows)
      .function("cols", &DocumentJs::cols)
      .function("dirty", &DocumentJs::dirty)
      .function("editCount", &DocumentJs::editCount)
      .function("isDirty", &DocumentJs::isDirty)
      .function("get", &DocumentJs::get)
      .function("getPrefix", &DocumentJs::getPrefix)
      .function("cellText", &DocumentJs::cellText)
      .function("set", &DocumentJs::set)
      .function("applySet", &DocumentJs::applySet)
      .function("cellSpan", &DocumentJs::cellSpan)
      .function("fieldBytes", &DocumentJs::fieldBytes)
      .function("unrepresentableCount", &DocumentJs::unrepresentableCount)
      .function("cellBytes", &DocumentJs::cellBytes)
      .function("quoteFaults", &DocumentJs::quoteFaults)
      .function("unrepresentable", &DocumentJs::unrepresentable)
      .function("eolBytes", &DocumentJs::eolBytes)
      .function("rowStart", &DocumentJs::rowStart)
      .function("setLossyFold", &DocumentJs::setLossyFold)
      .function("takeFoldRefusal", &DocumentJs::takeFoldRefusal)
      .function("lossReport", &DocumentJs::lossReport)
      .function("undo", &DocumentJs::undo)
      .function("redo", &DocumentJs::redo)
      .function("canUndo", &DocumentJs::canUndo)
      .function("canRedo", &DocumentJs::canRedo)
      .function("openTransaction", &DocumentJs::openTransaction)
      .function("closeTransaction", &DocumentJs::closeTransaction)
      .function("insertRows", &DocumentJs::insertRows)
      .function("deleteRows", &DocumentJs::deleteRows)
      .function("deleteRowRuns", &DocumentJs::deleteRowRuns)
      .function("insertCols", &DocumentJs::insertCols)
      .function("deleteCols", &DocumentJs::deleteCols)
      .function("moveCols", &DocumentJs::moveCols)
      .function("sortRows", &DocumentJs::sortRows)
      .function("mergeProblem", &DocumentJs::mergeProblem)
      .function("mergeCsv", &DocumentJs::mergeCsv)
      .function("pendingMarks", &DocumentJs::pendingMarks)
      .function("buildOutRaw", &DocumentJs::buildOutRaw)
      .function("buildOut", &DocumentJs::buildOut)
      .function("materialize", &DocumentJs::materialize)
      .function("spliceSave", &DocumentJs::spliceSave)
      .function("verify", &DocumentJs::verify)
      .function("markSaved", &DocumentJs::markSaved)
      .function("prepareSave", &DocumentJs::prepareSave)
      .function("verifyPrepared", &DocumentJs::verifyPrepared)
      .function("preparedPiece", &DocumentJs::preparedPiece)
      .function("preparedCopy", &DocumentJs::preparedCopy)
      .function("markPreparedSaved", &DocumentJs::markPreparedSaved)
      .function("dropPrepared", &DocumentJs::dropPrepared)
      .function("convertSave", &DocumentJs::convertSave);
}
