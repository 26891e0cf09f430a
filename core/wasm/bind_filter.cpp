// Column filters for the grid: the rows a set of conditions rejects, in one
// call, as a bitmap (bit r % 32 of word r / 32). Takes the document's address
// from CsvDocumentCore.address().
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>

#include "document/csv_document.h"
#include "document/filter.h"
#include "wasm/js_values.h"

namespace {

using emscripten::val;

// conditions: [{col, op, value, value2?, values?}] in the order they are tested. A column that
// is not a whole number in range names no cell: its condition sees empty text.
val filterRejectedRows(double address, const val& conditions, double headerRows) {
  const auto& doc = *reinterpret_cast<const qv::CsvDocument*>(static_cast<std::uintptr_t>(address));
  std::vector<qv::FilterCondition> list;
  const auto n = conditions["length"].as<unsigned>();
  for (unsigned i = 0; i < n; ++i) {
    const val c = conditions[i];
    const double col = c["col"].as<double>();
    const bool valid = col >= 0 && col < 4294967296.0 && col == static_cast<double>(static_cast<std::uint64_t>(col));
    qv::FilterCondition fc{valid ? static_cast<std::size_t>(col) : SIZE_MAX,
                           qv::filterOpNamed(c["op"].as<std::string>()), qv::wasm::utf16FromJs(c["value"]), {}, {}};
    if (c["value2"].isString()) fc.value2 = qv::wasm::utf16FromJs(c["value2"]);
    const val values = c["values"];
    if (!values.isUndefined() && !values.isNull()) {
      const auto k = values["length"].as<unsigned>();
      for (unsigned j = 0; j < k; ++j) fc.values.push_back(qv::wasm::utf16FromJs(values[j]));
    }
    list.push_back(std::move(fc));
  }
  const std::size_t header = headerRows > 0 ? static_cast<std::size_t>(std::min(headerRows, 4294967295.0)) : 0;
  const std::vector<std::uint32_t> words = qv::rejectedRows(doc, list, header);
  return val::global("Uint32Array").new_(emscripten::typed_memory_view(words.size(), words.data()));
}

}  // namespace

EMSCRIPTEN_BINDINGS(qv_filter) {
  emscripten::function("filterRejectedRows", &filterRejectedRows);
}
