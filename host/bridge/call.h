#pragma once
// One page call as the window receives it: "secret\ncommand\nargs-json".
#include <string>
#include <string_view>

#include "commands/dispatcher.h"

namespace qv::host {

// Runs the call when it carries this run's `secret` and the view shows the
// app's own page (`viewUri`); anything else is refused without running
// anything.
Reply answerCall(std::string_view secret, const char* viewUri, std::string_view message, Platform& platform,
                 const RawTransfer& raw = {});

// A fresh secret for one run: 48 hexadecimal digits from the system's
// random source.
std::string newSecret();

}  // namespace qv::host
