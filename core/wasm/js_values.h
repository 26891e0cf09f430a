#pragma once
// Moving bytes and text between JavaScript values and the core's buffers.
// Every value handed to JavaScript is a copy: nothing returned here is a view
// of WebAssembly memory, which a later call may move by growing it.
#include <emscripten/val.h>

#include <string>
#include <string_view>

#include "bytes.h"

namespace qv::wasm {

// The bytes of a Uint8Array (or any array of byte values), replacing out's content.
void bytesFromJs(const emscripten::val& array, Bytes& out);
Bytes bytesFromJs(const emscripten::val& array);

// A new Uint8Array holding a copy of the bytes.
emscripten::val jsBytes(ByteView bytes);

// The code units of a JavaScript string, exactly (lone surrogates included).
std::u16string utf16FromJs(const emscripten::val& text);

// A JavaScript string with exactly these code units.
emscripten::val jsString(std::u16string_view text);

// Splits a string at code-unit offsets: part k runs from ends[k-1] (0 for the
// first) to ends[k]. The offsets must rise and end within the string.
emscripten::val jsSplit(const emscripten::val& text, const std::uint32_t* ends, std::size_t count);

}  // namespace qv::wasm
