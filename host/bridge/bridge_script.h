#pragma once
// The script placed in the page before any of its own scripts run. It gives
// the page the global __QUORVANTILE__ with core.invoke(command, args), a
// promise fulfilled with the command's JSON result or rejected with its
// error text. Messages travel as text: the command name, a line feed and the
// arguments as JSON; replies as "1" + JSON result or "0" + error text.
namespace qv::host {

inline constexpr const char* kBridgeHandlerName = "quorvantile";

inline constexpr const char* kBridgeScript = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.quorvantile;
  const post = handler.postMessage.bind(handler);
  const invoke = (command, args) =>
    post(String(command) + "\n" + JSON.stringify(args === undefined ? {} : args)).then((reply) => {
      if (reply[0] === "1") return JSON.parse(reply.slice(1));
      throw reply.slice(1);
    });
  Object.defineProperty(window, "__QUORVANTILE__", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

}  // namespace qv::host
