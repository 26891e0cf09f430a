// Data tools over a whole document, one call each, as page/document/document.ts
// wraps them: duplicate rows listed and removed, fill down. Row lists travel
// as Uint32Array copies.
#include <emscripten/bind.h>
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <vector>

#include "document/column_stats.h"
#include "document/dedupe.h"
#include "document/pattern.h"
#include "document/fill.h"
#include "wasm/js_values.h"

using emscripten::EM_VAL;
using emscripten::val;

// clang-format off
EM_JS(EM_VAL, qv_tools_u32_copy, (const std::uint32_t* data, std::size_t count), {
  return Emval.toHandle(HEAPU32.slice(data >> 2, (data >> 2) + count));
});
// clang-format on

namespace {

qv::CsvDocument& documentAt(double address) {
  return *reinterpret_cast<qv::CsvDocument*>(static_cast<std::uintptr_t>(address));
}

std::vector<std::uint32_t> u32s(const val& array) {
  return emscripten::convertJSArrayToNumberVector<std::uint32_t>(array);
}

val duplicateRows(double address, const val& keys, double headerRows) {
  const auto rows = qv::duplicateRows(documentAt(address), u32s(keys),
                                      headerRows > 0 ? static_cast<std::size_t>(headerRows) : 0);
  return val::take_ownership(qv_tools_u32_copy(rows.data(), rows.size()));
}

// "changed", "unchanged", or "memory" when the new bytes could not be held;
// rows that do not rise or lie outside the document change nothing.
std::string deleteRowList(double address, const val& rows) {
  qv::CsvDocument& doc = documentAt(address);
  const auto list = u32s(rows);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] >= doc.rows() || (i > 0 && list[i] <= list[i - 1])) return "unchanged";
  const qv::Outcome o = qv::deleteRowList(doc, list);
  // A declined fold changed nothing (the page asks, see takeFoldRefusal).
  return o == qv::Outcome::Changed ? "changed" : o == qv::Outcome::OutOfMemory ? "memory" : "unchanged";
}

double fillDown(double address, const val& rowRuns, const val& colRuns) {
  return static_cast<double>(qv::fillDown(documentAt(address), u32s(rowRuns), u32s(colRuns)));
}

// Column statistics gathered in pieces (add), so that the page can show its
// progress and stop between them; summary gives the figures so far.
class ColumnStatsCore {
 public:
  ColumnStatsCore(double address, double col) : stats_(documentAt(address), static_cast<std::size_t>(col)) {}
  void add(double r0, double r1) { stats_.add(static_cast<std::size_t>(r0), static_cast<std::size_t>(r1)); }
  val summary(double topCount, double bins) const {
    const qv::ColumnSummary s = stats_.summary(static_cast<std::size_t>(topCount), static_cast<std::size_t>(bins));
    val o = val::object();
    o.set("rows", static_cast<double>(s.rows));
    o.set("empty", static_cast<double>(s.empty));
    o.set("distinct", static_cast<double>(s.distinct));
    val texts = val::array(), counts = val::array();
    for (std::size_t i = 0; i < s.top.size(); ++i) {
      texts.set(i, qv::wasm::jsString(s.top[i].text));
      counts.set(i, static_cast<double>(s.top[i].count));
    }
    o.set("topTexts", texts);
    o.set("topCounts", counts);
    o.set("numbers", static_cast<double>(s.numbers));
    o.set("min", s.min);
    o.set("max", s.max);
    o.set("sum", s.sum);
    o.set("mean", s.mean);
    val histogram = val::array();
    for (std::size_t i = 0; i < s.histogram.size(); ++i) histogram.set(i, static_cast<double>(s.histogram[i]));
    o.set("histogram", histogram);
    return o;
  }

 private:
  qv::ColumnStats stats_;
};

// Why the text is no valid find pattern (Japanese), or an empty text.
std::string patternError(const val& pattern) {
  return qv::CellPattern(qv::wasm::utf16FromJs(pattern), qv::FindOptions{.regex = true}).error();
}

}  // namespace

EMSCRIPTEN_BINDINGS(qv_tools) {
  emscripten::class_<ColumnStatsCore>("ColumnStatsCore")
      .constructor<double, double>()
      .function("add", &ColumnStatsCore::add)
      .function("summary", &ColumnStatsCore::summary);
  emscripten::function("patternError", &patternError);
  emscripten::function("duplicateRows", &duplicateRows);
  emscripten::function("deleteRowList", &deleteRowList);
  emscripten::function("fillDown", &fillDown);
}
