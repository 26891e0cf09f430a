#pragma once
#include <string>

namespace qv::cli {

// The system's message for an error code, then " (os error {code})".
std::string systemErrorText(int code);

}  // namespace qv::cli
