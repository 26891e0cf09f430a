// Encoding functions of the core, as the page's document layer sees them.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "encoding/detect.h"

namespace {

using emscripten::val;

qv::Bytes bytesFrom(const val& u8) {
  qv::Bytes out(u8["length"].as<std::size_t>());
  val view = val(emscripten::typed_memory_view(out.size(), out.data()));
  view.call<void>("set", u8);
  return out;
}

val detectEncodingJs(const val& u8) {
  const qv::EncodingInfo e = qv::detectEncoding(bytesFrom(u8));
  val o = val::object();
  o.set("name", e.name);
  o.set("bom", e.bom);
  o.set("label", e.label);
  return o;
}

}  // namespace

EMSCRIPTEN_BINDINGS(qv_encoding) {
  emscripten::function("detectEncoding", &detectEncodingJs);
}
