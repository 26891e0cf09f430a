#pragma once
// Whole-file reads for the commands.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qv::host {

// The whole file, or the errno of the call that failed.
std::variant<std::vector<std::uint8_t>, int> readWholeFile(const std::string& path);

}  // namespace qv::host
