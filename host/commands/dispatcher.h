#pragma once
// The commands the page can call, selected by name.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/shared_memory.h"
#include "platform/platform.h"

namespace qv::host {

struct Reply {
  Reply(bool ok = false, SharedText text = {}, bool raw = false, std::string meta = {})
      : ok(ok), text(std::move(text)), raw(raw), meta(std::move(meta)) {}
  bool ok = false;
  // ok: the result as JSON; otherwise the error text. Built in shared
  // memory, so that the bridge hands it to the page without copying it.
  // In a raw reply, the raw bytes instead, with the JSON result in `meta`.
  SharedText text;
  bool raw = false;
  std::string meta;
};

// What travels beside the JSON arguments between our own host and page: a
// file's bytes as they are, in either direction.
struct RawTransfer {
  // Bytes sent with the call (write_file's pieces).
  std::span<const std::uint8_t> bytes;
  // The page takes the reply's bytes raw (read_file's pieces).
  bool rawReply = false;
};

// Runs one command to completion. argsJson is the JSON object of named
// arguments (empty means none).
Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform,
               const RawTransfer& raw = {});

}  // namespace qv::host
