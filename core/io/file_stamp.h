#pragma once
// What tells one version of a file from a later one without reading it.
#include <optional>
#include <string>

namespace qv::io {

// The stamp of the file at `path` (symbolic links followed): its device and
// inode, which change when another program replaces the file by a rename,
// its size and its modification time in nanoseconds, as one opaque text.
// Nullopt with `*error` 0 when there is no file; nullopt with an errno when it
// cannot be looked at. A change within the file system's clock tick that keeps
// the size goes unseen.
std::optional<std::string> fileStamp(const std::string& path, int* error = nullptr);

}  // namespace qv::io
