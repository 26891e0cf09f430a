#pragma once
// The page's files, Brotli-compressed and compiled into the executable.
// The table itself is generated at build time by tools/embed-assets.mjs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::host {

struct EmbeddedAsset {
  std::string_view key;             // path without the leading "/", e.g. "assets/app.js"
  const std::uint8_t* compressed;   // Brotli stream
  std::size_t compressedSize;
  std::size_t plainSize;
};

std::span<const EmbeddedAsset> embeddedAssets();

}  // namespace qv::host
