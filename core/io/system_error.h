#pragma once
// How the window and the command-line tool word a failed system call.
#include <string>

namespace qv::io {

// The system's message for an error code, then " (os error {code})".
std::string systemErrorText(int code);

}  // namespace qv::io
