#pragma once
// Byte arrays in the bridge's JSON form: integers 0-255 separated by commas,
// without spaces. Specialised because files travel whole through the bridge.
#include <cstdint>
#include <span>
#include <string>

namespace qv::host {

std::string bytesToJsonArray(std::span<const std::uint8_t> bytes);

}  // namespace qv::host
