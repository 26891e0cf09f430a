#pragma once
#include <string>

namespace qv::host {

// The system's message for an error code, then " (os error {code})".
std::string systemErrorText(int code);

}  // namespace qv::host
