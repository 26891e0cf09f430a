// Copying and pasting blocks of cells as clipboard text, for the grid's
// clipboard (page/document/document.ts). Each takes the document's address
// from CsvDocumentCore.address() and does the whole block in one call.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <vector>

#include "document/csv_document.h"
#include "document/large_cells.h"
#include "document/tsv.h"
#include "wasm/js_values.h"

namespace {

using emscripten::val;

// The address travels as a double, which holds a 32-bit WebAssembly address exactly. The reference
// is borrowed and nothing here checks it, so the document must still be alive and the address must
// not be 0.
qv::CsvDocument& documentAt(double address) {
  return *reinterpret_cast<qv::CsvDocument*>(static_cast<std::uintptr_t>(address));
}

// Turns a JavaScript number into a position: fractions are cut off (2.9 gives 2), while negative
// numbers, NaN (it fails v > 0) and values from 2^32 up give 0. The range test has to come before
// the cast, because casting a double that does not fit is undefined.
std::size_t count(double v) { return v > 0 && v < 4294967296.0 ? static_cast<std::size_t>(v) : 0; }

// The runs become vectors of 32-bit numbers without passing through count, so a -1 in a plain
// array arrives as 4294967295, not as 0.
val copyTsv(double address, const val& rowRuns, const val& colRuns) {
  const auto rows = emscripten::convertJSArrayToNumberVector<std::uint32_t>(rowRuns);
  const auto cols = emscripten::convertJSArrayToNumberVector<std::uint32_t>(colRuns);
  return qv::wasm::jsString(qv::copyTsv(documentAt(address), rows, cols));
}

// Shared by both pastes, so that they report in the same shape. The counts go out as doubles,
// which JavaScript sees as plain numbers.
val outcome(const qv::PasteOutcome& out) {
  val o = val::object();
  o.set("rows", static_cast<double>(out.rows));
  o.set("width", static_cast<double>(out.width));
  o.set("changed", static_cast<double>(out.changed));
  return o;
}

// Takes only a starting cell; a row or column that count rejects becomes 0.
val pasteTsv(double address, double row, double col, const val& text) {
  return outcome(qv::pasteTsv(documentAt(address), count(row), count(col), qv::wasm::utf16FromJs(text)));
}

val pasteTsvInto(double address, const val& rowRuns, const val& colRuns, const val& text) {
  const auto rows = emscripten::convertJSArrayToNumberVector<std::uint32_t>(rowRuns);
  const auto cols = emscripten::convertJSArrayToNumberVector<std::uint32_t>(colRuns);
  return outcome(qv::pasteTsvInto(documentAt(address), rows, cols, qv::wasm::utf16FromJs(text)));
}

double clearRuns(double address, const val& rowRuns, const val& colRuns, bool oneStep) {
  const auto rows = emscripten::convertJSArrayToNumberVector<std::uint32_t>(rowRuns);
  const auto cols = emscripten::convertJSArrayToNumberVector<std::uint32_t>(colRuns);
  return static_cast<double>(qv::clearRuns(documentAt(address), rows, cols, oneStep));
}

// Unlike clearRuns, takes its bounds as four plain numbers, so no arrays cross from JavaScript.
double clearBlock(double address, double r0, double r1, double c0, double c1, bool oneStep) {
  return static_cast<double>(qv::clearBlock(documentAt(address), count(r0), count(r1), count(c0), count(c1), oneStep));
}

// The first cell of the runs a write would drop more than `threshold` bytes
// of, or an unclosed quote's field: {row, col, bytes, unclosed}; null for none.
val largeCellIn(double address, const val& rowRuns, const val& colRuns, double threshold) {
  const auto rows = emscripten::convertJSArrayToNumberVector<std::uint32_t>(rowRuns);
  const auto cols = emscripten::convertJSArrayToNumberVector<std::uint32_t>(colRuns);
  // A negative or NaN threshold counts as 0.
  const auto cell = qv::largeCellIn(documentAt(address), rows, cols, threshold > 0 ? static_cast<std::size_t>(threshold) : 0);
  if (!cell) return val::null();
  val o = val::object();
  o.set("row", static_cast<double>(cell->row));
  o.set("col", static_cast<double>(cell->col));
  o.set("bytes", static_cast<double>(cell->bytes));
  o.set("unclosed", cell->unclosed);
  return o;
}

// Needs no document. Each inner array gets as many entries as its parsed row has values, so rows
// may differ in length.
val parseTsv(const val& text) {
  val rows = val::array();
  for (const auto& values : qv::parseTsv(qv::wasm::utf16FromJs(text))) {
    val row = val::array();
    for (const auto& value : values) row.call<void>("push", qv::wasm::jsString(value));
    rows.call<void>("push", row);
  }
  return rows;
}

}  // namespace

// The strings are the names JavaScript calls, so renaming one breaks its callers without a compile
// error. The pointers name the wrappers above, not the functions of the same names in qv.
EMSCRIPTEN_BINDINGS(qv_clipboard) {
  emscripten::function("copyTsv", &copyTsv);
  emscripten::function("pasteTsv", &pasteTsv);
  emscripten::function("clearBlock", &clearBlock);
  emscripten::function("pasteTsvInto", &pasteTsvInto);
  emscripten::function("clearRuns", &clearRuns);
  emscripten::function("parseTsv", &parseTsv);
  emscripten::function("largeCellIn", &largeCellIn);
}
