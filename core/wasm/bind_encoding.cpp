// Encoding functions of the core, as the page's document layer sees them.
// Decoders are chosen by a small integer (encodingId) so that a call per cell
// carries no label; encoders, used far less often, by label. Bad arguments
// give undefined (or false, or -1) rather than an exception, which this build
// cannot unwind; page/document/encoding.ts turns them into errors.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <optional>
#include <vector>

#include "encoding/decode.h"
#include "encoding/detect.h"
#include "encoding/encoder.h"
#include "wasm/js_values.h"

namespace {

using emscripten::val;

val detectEncodingJs(const val& u8) {
  const qv::EncodingInfo e = qv::detectEncoding(qv::wasm::bytesFromJs(u8));
  val o = val::object();
  o.set("name", e.name);
  o.set("bom", e.bom);
  o.set("label", e.label);
  return o;
}

int encodingId(const std::string& label) {
  const auto e = qv::encodingForLabel(label);
  return e ? static_cast<int>(*e) : -1;
}

// Buffers reused from call to call, so that decoding a short cell allocates
// nothing; given back when a large decode has grown them.
struct Scratch {
  qv::Bytes bytes;
  std::u16string text;
  std::vector<std::uint32_t> ends;

  void trim() {
    constexpr std::size_t kKeep = 1 << 20;
    if (bytes.capacity() > kKeep) qv::Bytes().swap(bytes);
    if (text.capacity() > kKeep) std::u16string().swap(text);
    if (ends.capacity() > kKeep) std::vector<std::uint32_t>().swap(ends);
  }
};
Scratch scratch;

std::optional<qv::Encoding> encodingOf(int id) {
  if (id < 0 || id > static_cast<int>(qv::Encoding::Iso2022jp)) return std::nullopt;
  return static_cast<qv::Encoding>(id);
}

val decodeBytes(int id, const val& u8) {
  const auto encoding = encodingOf(id);
  if (!encoding) return val::undefined();
  qv::wasm::bytesFromJs(u8, scratch.bytes);
  scratch.text.clear();
  qv::decodeAppend(*encoding, scratch.bytes, scratch.text);
  val out = qv::wasm::jsString(scratch.text);
  scratch.trim();
  return out;
}

// Decodes many cells in one call: cell k is bytes[ends[k-1] .. ends[k]) (from
// 0 for the first), each decoded by itself. Gives an array of strings.
val decodeCells(int id, const val& u8, const val& cellEnds) {
  const auto encoding = encodingOf(id);
  if (!encoding) return val::undefined();
  qv::wasm::bytesFromJs(u8, scratch.bytes);
  const std::size_t count = cellEnds["length"].as<std::size_t>();
  scratch.ends.resize(count);
  if (count) {
    val view = val(emscripten::typed_memory_view(count, scratch.ends.data()));
    view.call<void>("set", cellEnds);
  }
  scratch.text.clear();
  std::uint32_t start = 0;
  for (auto& end : scratch.ends) {
    if (end < start || end > scratch.bytes.size()) return val::undefined();
    qv::decodeAppend(*encoding, qv::ByteView(scratch.bytes).subspan(start, end - start), scratch.text);
    start = end;
    end = static_cast<std::uint32_t>(scratch.text.size());  // now the end of the cell's text
  }
  val parts = qv::wasm::jsSplit(qv::wasm::jsString(scratch.text), scratch.ends.data(), count);
  scratch.trim();
  return parts;
}

bool encoderHas(const std::string& label, double codePoint) {
  const auto encoder = qv::buildEncoder(label);  // built once per label, then shared
  return encoder && codePoint >= 0 && codePoint <= 0x10FFFF && encoder->has(static_cast<char32_t>(codePoint));
}

val encodeText(const std::string& label, const val& text) {
  const auto encoder = qv::buildEncoder(label);
  if (!encoder) return val::undefined();
  return qv::wasm::jsBytes(encoder->encode(qv::wasm::utf16FromJs(text)));
}

double unrepresentableCount(const std::string& label, const val& text) {
  const auto encoder = qv::buildEncoder(label);
  if (!encoder) return -1;
  return static_cast<double>(encoder->unrepresentableCount(qv::wasm::utf16FromJs(text)));
}

val bomBytes(const std::string& label) { return qv::wasm::jsBytes(qv::bomBytes(label)); }

}  // namespace

EMSCRIPTEN_BINDINGS(qv_encoding) {
  emscripten::function("detectEncoding", &detectEncodingJs);
  emscripten::function("encodingId", &encodingId);
  emscripten::function("decodeBytes", &decodeBytes);
  emscripten::function("decodeCells", &decodeCells);
  emscripten::function("encoderHas", &encoderHas);
  emscripten::function("encodeText", &encodeText);
  emscripten::function("unrepresentableCount", &unrepresentableCount);
  emscripten::function("bomBytes", &bomBytes);
}
