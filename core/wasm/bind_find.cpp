// Find and replace, as page/document/document.ts wraps them: one call lists
// every matching cell of a document, one call replaces in a list of cells.
// Cell lists travel as Uint32Array copies of row, column pairs.
#include <emscripten/bind.h>
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <optional>

#include "document/find.h"
#include "text/case_map.h"
#include "wasm/js_values.h"

using emscripten::EM_VAL;
using emscripten::val;

// clang-format off
EM_JS(EM_VAL, qv_find_u32_copy, (const std::uint32_t* data, std::size_t count), {
  return Emval.toHandle(HEAPU32.slice(data >> 2, (data >> 2) + count));
});

EM_JS(void, qv_find_u32_read, (EM_VAL handle, std::uint32_t* out, std::size_t count), {
  HEAPU32.set(Emval.toValue(handle).subarray(0, count), out >> 2);
});
// clang-format on

namespace {

// The documents are those of bind_document.cpp, passed by their core address.
qv::CsvDocument& documentAt(double address) {
  return *reinterpret_cast<qv::CsvDocument*>(static_cast<std::uintptr_t>(address));
}

val cellList(const qv::CellList& cells) { return val::take_ownership(qv_find_u32_copy(cells.data(), cells.size())); }

// The row, column pairs of a JavaScript array; none when one lies outside the document.
std::optional<qv::CellList> cellsInside(const qv::CsvDocument& doc, const val& cells) {
  qv::CellList list(cells["length"].as<std::size_t>() & ~std::size_t{1});
  qv_find_u32_read(cells.as_handle(), list.data(), list.size());
  const std::size_t rows = doc.rows(), cols = doc.cols();
  for (std::size_t i = 0; i < list.size(); i += 2)
    if (list[i] >= rows || list[i + 1] >= cols) return std::nullopt;
  return list;
}

val findCells(double document, const val& query) {
  return cellList(qv::findCells(documentAt(document), qv::wasm::utf16FromJs(query)));
}

// {written, matches}: see qv::replaceInCells.
val replaceCells(double document, const val& cells, const val& find, const val& replacement) {
  qv::CsvDocument& doc = documentAt(document);
  const std::optional<qv::CellList> list = cellsInside(doc, cells);
  if (!list) return val::null();
  const qv::ReplaceResult r =
      qv::replaceInCells(doc, *list, qv::wasm::utf16FromJs(find), qv::wasm::utf16FromJs(replacement));
  val o = val::object();
  o.set("written", static_cast<double>(r.written));
  o.set("matches", cellList(r.matches));
  return o;
}

// {matchCase, wholeCell, regex, area?: [r0, c0, r1, c1]} as the page gives it.
qv::FindOptions findOptions(const val& o) {
  qv::FindOptions f;
  f.matchCase = o["matchCase"].as<bool>();
  f.wholeCell = o["wholeCell"].as<bool>();
  f.regex = o["regex"].as<bool>();
  return f;
}

qv::CellArea findArea(const val& o) {
  qv::CellArea a;
  const val area = o["area"];
  if (area.isUndefined() || area.isNull()) return a;
  a.r0 = area[0].as<std::uint32_t>();
  a.c0 = area[1].as<std::uint32_t>();
  a.r1 = area[2].as<std::uint32_t>();
  a.c1 = area[3].as<std::uint32_t>();
  return a;
}

// {cells, skipped, error}: see qv::findCells with options.
val findCellsWith(double document, const val& query, const val& options) {
  const qv::FindResult r =
      qv::findCells(documentAt(document), qv::wasm::utf16FromJs(query), findOptions(options), findArea(options));
  val o = val::object();
  o.set("cells", cellList(r.cells));
  o.set("skipped", static_cast<double>(r.skipped));
  o.set("error", r.error);
  return o;
}

// {written, matches, skipped, error}, or null when a listed cell lies outside.
val replaceCellsWith(double document, const val& cells, const val& find, const val& replacement, const val& options) {
  qv::CsvDocument& doc = documentAt(document);
  const std::optional<qv::CellList> list = cellsInside(doc, cells);
  if (!list) return val::null();
  const qv::ReplaceResult r = qv::replaceInCells(doc, *list, qv::wasm::utf16FromJs(find),
                                                 qv::wasm::utf16FromJs(replacement), findOptions(options));
  val o = val::object();
  o.set("written", static_cast<double>(r.written));
  o.set("matches", cellList(r.matches));
  o.set("skipped", static_cast<double>(r.skipped));
  o.set("error", r.error);
  return o;
}

val caseLower(const val& text) { return qv::wasm::jsString(qv::toLower(qv::wasm::utf16FromJs(text))); }
int caseUpperUnit(int unit) { return qv::upperUnit(static_cast<char16_t>(unit)); }
val replaceLiteral(const val& text, const val& find, const val& replacement) {
  return qv::wasm::jsString(qv::replaceLiteral(qv::wasm::utf16FromJs(text), qv::wasm::utf16FromJs(find),
                                               qv::wasm::utf16FromJs(replacement)));
}

}  // namespace

EMSCRIPTEN_BINDINGS(qv_find) {
  emscripten::function("findCells", &findCells);
  emscripten::function("replaceCells", &replaceCells);
  emscripten::function("findCellsWith", &findCellsWith);
  emscripten::function("replaceCellsWith", &replaceCellsWith);
  emscripten::function("caseLower", &caseLower);
  emscripten::function("caseUpperUnit", &caseUpperUnit);
  emscripten::function("replaceLiteral", &replaceLiteral);
}
