#pragma once
// Whole-file reads and safe whole-file writes for the commands. Failures are
// reported as the errno of the call that failed.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "io/replace_file.h"

namespace qv::host {

// Reads the whole file a piece at a time: `start` learns how many bytes to
// expect (the size when opened; a file may still grow or shrink), then
// `take` gets the pieces in order. Returns 0, or the errno of the call that
// failed (after which the pieces taken are not the whole file).
int readInPieces(const std::string& path, const std::function<void(std::size_t expected)>& start,
                 const std::function<void(std::span<const std::uint8_t>)>& take);

// Opens the directory at `path`, creating it when missing, for files that
// only this user may see: it must be a real directory (not a symbolic link)
// owned by the user, and it is closed to everyone else. A directory
// descriptor, or minus an errno.
int openPrivateDirectory(const std::string& path);

// The atomic replace lives with the core so that every program shares it.
using io::ReplaceWriter;
using io::replaceFile;
using io::replaceFileAt;

}  // namespace qv::host
