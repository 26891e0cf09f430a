#pragma once
// The core document behind a CsvDocumentCore handle from JavaScript, for
// bindings kept in files of their own. Embind checks the handle's type; a
// value of any other type throws in JavaScript.
#include <emscripten/val.h>

namespace qv {
class CsvDocument;
}

namespace qv::wasm {

const CsvDocument& documentOf(const emscripten::val& handle);

}  // namespace qv::wasm
