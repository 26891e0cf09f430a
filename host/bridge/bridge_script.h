#pragma once
// The script placed in the page's top frame before any of its own scripts
// run. It gives the page the global __QUORVANTILE__ with
//   core.invoke(command, args)          → promise of the JSON result
//   core.invokeText(command, argsJson)  → promise of the result's JSON text
// both rejected with the error text. invokeText lets the page encode and
// decode large byte arrays itself, faster than JSON.stringify and JSON.parse.
//
// Messages travel as text: the run's secret, the command name and the
// arguments as JSON, separated by line feeds; replies are "1" + JSON result
// or "0" + error text. The secret lives only in this script's closure, so a
// frame the script was not placed in cannot make a call the host accepts.
#include <string>

namespace qv::host {

inline constexpr const char* kBridgeHandlerName = "quorvantile";

// The bridge script for one run, carrying that run's secret.
inline std::string bridgeScript(const std::string& secret) {
  return R"JS(
(() => {
  const secret = ")JS" + secret + R"JS(";
  const handler = window.webkit.messageHandlers.quorvantile;
  const post = handler.postMessage.bind(handler);
  const invokeText = (command, argsJson) =>
    post(secret + "\n" + String(command) + "\n" + String(argsJson)).then((reply) => {
      if (reply[0] === "1") return reply.slice(1);
      throw reply.slice(1);
    });
  const invoke = (command, args) =>
    invokeText(command, JSON.stringify(args === undefined ? {} : args)).then(JSON.parse);
  Object.defineProperty(window, "__QUORVANTILE__", {
    value: Object.freeze({ core: Object.freeze({ invoke, invokeText }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";
}

}  // namespace qv::host
