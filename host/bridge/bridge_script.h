#pragma once
// The script placed in the page's top frame before any of its own scripts
// run. It gives the page the global __QUORVANTILE__ with
//   core.invoke(command, args)            → promise of the JSON result
//   core.invokeBytes(command, argsJson)   → promise of the result's JSON text
// both rejected with the error text. invokeBytes takes and gives the JSON
// text as UTF-8 bytes, so that the page can encode and decode large byte
// arrays itself, far faster than JSON.stringify and JSON.parse.
//
// A call is a POST to kBridgePath of the asset origin whose body is the run's
// secret, the command name and the arguments as JSON, separated by line
// feeds; the response body is "1" + the JSON result or "0" + the error text.
// Bytes cross between the processes as one block, where a script message
// would convert hundreds of megabytes to and from strings on each side. The
// secret lives only in this script's closure, so a frame the script was not
// placed in cannot make a call the host accepts.
#include <string>

namespace qv::host {

inline constexpr const char* kBridgePath = "/.bridge";

// The bridge script for one run, carrying that run's secret.
inline std::string bridgeScript(const std::string& secret) {
  return R"JS(
(() => {
  const send = window.fetch.bind(window);
  const address = new URL(")JS" + std::string(kBridgePath) + R"JS(", location.href).href;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const head = (command) => encoder.encode(")JS" + secret + R"JS(\n" + String(command) + "\n");
  const invokeBytes = async (command, argsJson) => {
    const start = head(command);
    const message = new Uint8Array(start.length + argsJson.length);
    message.set(start);
    message.set(argsJson, start.length);
    const reply = new Uint8Array(await (await send(address, { method: "POST", body: message })).arrayBuffer());
    if (reply[0] === 0x31) return reply.subarray(1);
    throw decoder.decode(reply.subarray(1));
  };
  const invoke = (command, args) =>
    invokeBytes(command, encoder.encode(JSON.stringify(args === undefined ? {} : args)))
      .then((json) => JSON.parse(decoder.decode(json)));
  Object.defineProperty(window, "__QUORVANTILE__", {
    value: Object.freeze({ core: Object.freeze({ invoke, invokeBytes }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";
}

}  // namespace qv::host
