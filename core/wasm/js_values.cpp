#include "wasm/js_values.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

using emscripten::EM_VAL;
using emscripten::val;

// clang-format off
EM_JS(std::size_t, qv_js_length, (EM_VAL handle), {
  return Emval.toValue(handle).length >>> 0;
});

// Addresses arrive as signed 32-bit numbers: one past 2 GB is negative until
// it is read unsigned (>>> 0, or >>> for a shift), and a negative index reads
// nothing, which made every cell past 2 GB read as NUL characters.
EM_JS(void, qv_js_copy_bytes, (EM_VAL handle, std::uint8_t* out), {
  HEAPU8.set(Emval.toValue(handle), out >>> 0);
});

// Under Node a long text is copied by its Buffer (exact for any code units);
// elsewhere unit by unit.
EM_JS(void, qv_js_copy_utf16, (EM_VAL handle, char16_t* out), {
  var s = Emval.toValue(handle);
  if (s.length > 32 && typeof Buffer == "function") return HEAPU8.set(Buffer.from(s, "utf16le"), out);
  var heap = HEAPU16, at = out >>> 1;
  for (var i = 0; i < s.length; ++i) heap[at + i] = s.charCodeAt(i);
});

// Short texts are built unit by unit. Long ones are copied in one go: under
// Node by its Buffer (exact, and several times faster there than its UTF-16
// TextDecoder; from a copy, since reading wasm memory directly is much slower
// for ASCII text), elsewhere by a UTF-16 TextDecoder that keeps a leading U+FEFF,
// which is exact for well-formed UTF-16 only.
EM_JS(EM_VAL, qv_js_string, (const char16_t* units, std::size_t count, int wellFormed), {
  var heap = HEAPU16, at = units >>> 1, end = at + count, s = "";
  if (count > 32 && typeof Buffer == "function") {
    s = Buffer.from(heap.slice(at, end).buffer).toString("utf16le");
  } else if (count > 32 && wellFormed) {
    if (!Module.qvUtf16Decoder) Module.qvUtf16Decoder = new TextDecoder("utf-16le", { ignoreBOM: true });
    s = Module.qvUtf16Decoder.decode(heap.subarray(at, end));
  } else {
    for (; end - at > 4096; at += 4096) s += String.fromCharCode.apply(null, heap.subarray(at, at + 4096));
    for (; at < end; ++at) s += String.fromCharCode(heap[at]);
  }
  return Emval.toHandle(s);
});

EM_JS(EM_VAL, qv_js_split, (EM_VAL handle, const std::uint32_t* ends, std::size_t count), {
  var s = Emval.toValue(handle), heap = HEAPU32, at = ends >>> 2, parts = new Array(count), start = 0;
  for (var k = 0; k < count; ++k) {
    var end = heap[at + k];
    parts[k] = s.substring(start, end);
    start = end;
  }
  return Emval.toHandle(parts);
});
// clang-format on

namespace qv::wasm {

namespace {

bool isWellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c >= 0xDC00 || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
    ++i;
  }
  return true;
}

}  // namespace

void bytesFromJs(const val& array, Bytes& out) {
  out.resize(qv_js_length(array.as_handle()));
  if (!out.empty()) qv_js_copy_bytes(array.as_handle(), out.data());
}

Bytes bytesFromJs(const val& array) {
  Bytes out;
  bytesFromJs(array, out);
  return out;
}

val jsBytes(ByteView bytes) {
  return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

std::u16string utf16FromJs(const val& text) {
  std::u16string out(qv_js_length(text.as_handle()), u'\0');
  if (!out.empty()) qv_js_copy_utf16(text.as_handle(), out.data());
  return out;
}

val jsString(std::u16string_view text) {
  // The check only matters where the TextDecoder path would be taken.
  return val::take_ownership(qv_js_string(text.data(), text.size(), text.size() > 32 && isWellFormed(text)));
}

val jsSplit(const val& text, const std::uint32_t* ends, std::size_t count) {
  return val::take_ownership(qv_js_split(text.as_handle(), ends, count));
}

}  // namespace qv::wasm
