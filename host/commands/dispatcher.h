#pragma once
// The commands the page can call, selected by name.
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qv::host {

struct Reply {
  bool ok = false;
  std::string text;  // ok: the result as JSON; otherwise the error text
};

// Runs one command to completion. argsJson is the JSON object of named
// arguments (empty means none).
Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform);

}  // namespace qv::host
