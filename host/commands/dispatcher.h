#pragma once
// The commands the page can call, selected by name.
#include <string>
#include <string_view>

#include "bridge/shared_memory.h"
#include "platform/platform.h"

namespace qv::host {

struct Reply {
  bool ok = false;
  // ok: the result as JSON; otherwise the error text. Built in shared
  // memory, so that the bridge hands it to the page without copying it.
  SharedText text;
};

// The error of a `write_file` with `expect` whose target changed meanwhile.
inline constexpr const char* kChangedOnDisk = "changed on disk";

// Runs one command to completion. argsJson is the JSON object of named
// arguments (empty means none).
Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform);

}  // namespace qv::host
