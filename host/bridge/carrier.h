#pragma once
// What the window and the web extension (host/extension/) agree on.
#include <glib.h>

#include <cstring>
#include <string>

#include "app/app_config.h"

namespace qv::host {

// True for addresses of the embedded page's own origin.
inline bool isOwnPage(const char* uri) {
  const std::string origin = std::string(kAssetOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, origin.c_str(), origin.size()) == 0;
}

// The function the extension gives the app's page, taken by the bridge script.
inline constexpr const char* kTransportName = "__qvTransport";
// A call: a user message whose one descriptor is a sealed memfd with
// "secret\ncommand\nargs-json"; the reply carries one sealed memfd with
// "1" + the JSON result or "0" + the error text.
inline constexpr const char* kCallMessage = "quorvantile.call";
inline constexpr const char* kReplyMessage = "quorvantile.reply";
// Files cross raw: a call may carry a second sealed memfd with bytes sent
// as they are, and its parameters may be the flags below. A raw reply
// carries a read-only descriptor of a regular file, and as parameters
// (offset, length, "1" + the JSON result): the web process reads that
// stretch with pread, never mapping it, so the file cannot change under a
// mapping or cut a read short with SIGBUS.
inline constexpr const char* kRawReplyMessage = "quorvantile.raw-reply";
inline constexpr guint32 kWantsRawReply = 1;
// The extension's file, in the directory the window gives the web context.
inline constexpr const char* kExtensionFile = "libquorvantile-bridge.so";

}  // namespace qv::host
