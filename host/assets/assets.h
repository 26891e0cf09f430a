#pragma once
// Looking up and serving the embedded page files.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace qv::host {

// The asset key a requested path names: percent-decoded, without the leading
// "/"; the root and the empty path name the default document "index.html".
std::string assetKeyForPath(std::string_view requestPath);

// The content type an asset is served with, chosen by its file extension.
std::string_view contentTypeFor(std::string_view key);

struct ServedAsset {
  std::string body;
  std::string_view contentType;
};

// The asset for a requested path, decompressed; none when the table has no such
// key or its stream does not decode to the recorded size.
std::optional<ServedAsset> lookupAsset(std::string_view requestPath,
                                       std::span<const EmbeddedAsset> table = embeddedAssets());

}  // namespace qv::host
