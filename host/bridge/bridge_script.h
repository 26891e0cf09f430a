#pragma once
// The script placed in the page's top frame before any of its own scripts
// run. It gives the page the global __QUORVANTILE__ with
//   core.invoke(command, args)            → promise of the JSON result
//   core.invokeBytes(command, argsJson)   → promise of the result's JSON text
//   core.invokeParts(command, parts, byteResult)
// all rejected with the error text. invokeBytes takes and gives the JSON
// text as UTF-8 bytes. invokeParts takes the arguments' JSON text in parts,
// UTF-8 text (even parts) and byte values (odd parts), which the web
// extension writes as the JSON array "[n,n,...]" into the call; with
// byteResult the result, a JSON byte array, arrives as its values, read from
// the exact "[n,n,...]" text by the extension. Both are far faster than
// JSON.stringify and JSON.parse, or than the same loops in JavaScript.
//
// Calls travel through the web extension's transport function (see
// host/extension/), which this script takes from the window and deletes
// before any other script can see it. A call is the run's secret, the command
// name and the arguments as JSON, separated by line feeds; the reply is "1" +
// the JSON result or "0" + the error text, as a Uint8Array.
//
// Between this host and its page a file's bytes cross raw: invokeParts'
// fourth argument, { send, into }, sends the Uint8Array `send` as it is
// beside the call, and with `into` (n → a Uint8Array of at least n bytes)
// asks for the reply's bytes raw, copied straight into the array it gives;
// the promise then holds the JSON result. The secret lives only in this script's
// closure, so nothing but this script can make a call the window accepts.
#include <string>

#include "bridge/carrier.h"

namespace qv::host {

// The bridge script for one run, carrying that run's secret.
inline std::string bridgeScript(const std::string& secret) {
  return R"JS(
(() => {
  const transport = window[")JS" + std::string(kTransportName) + R"JS("];
  delete window[")JS" + std::string(kTransportName) + R"JS("];
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const head = (command) => encoder.encode(")JS" + secret + R"JS(\n" + String(command) + "\n");
  const invokeParts = (command, parts, byteResult, raw) =>
    new Promise((ok, no) => {
      if (typeof transport !== "function") throw "the bridge is not available";
      if (raw === undefined) transport(head(command), parts, byteResult === true, ok, no);
      else transport(head(command), parts, byteResult === true, ok, no, raw.send ?? null, raw.into ?? null);
    }).then((reply) => {
      if (reply[0] === 0x31) return reply.subarray(1);
      throw decoder.decode(reply.subarray(1));
    });
  const invokeBytes = (command, argsJson) => invokeParts(command, [argsJson], false);
  const invoke = (command, args) =>
    invokeBytes(command, encoder.encode(JSON.stringify(args === undefined ? {} : args)))
      .then((json) => JSON.parse(decoder.decode(json)));
  Object.defineProperty(window, "__QUORVANTILE__", {
    value: Object.freeze({ core: Object.freeze({ invoke, invokeBytes, invokeParts }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";
}

}  // namespace qv::host
