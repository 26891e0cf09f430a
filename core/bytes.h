#pragma once
// Byte buffers as the core passes them around.
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace qv
