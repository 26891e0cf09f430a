#pragma once
// Whole-file reads and safe whole-file writes for the commands. Failures are
// reported as the errno of the call that failed.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qv::host {

// Reads the whole file a piece at a time: `start` learns how many bytes to
// expect (the size when opened; a file may still grow or shrink), then
// `take` gets the pieces in order. Returns 0, or the errno of the call that
// failed (after which the pieces taken are not the whole file).
int readInPieces(const std::string& path, const std::function<void(std::size_t expected)>& start,
                 const std::function<void(std::span<const std::uint8_t>)>& take);

// Makes the file at `path` hold exactly `bytes`, creating it when missing.
// The bytes go to a new file beside the target, are flushed to disk, and that
// file then takes the target's place in one step: a failure at any point
// leaves the old content whole. A symbolic link is followed to the file it
// names; an existing file keeps its permissions. Devices and pipes, which
// cannot be replaced, are written in place. 0 or an errno.
int replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The same replacement made a piece at a time: begin (or beginAt) creates
// the file beside the target, write appends, commit puts it in the target's
// place. Destroyed before commit, it removes what it wrote and the target
// stays as it was. Each call gives 0 or an errno.
class ReplaceWriter {
 public:
  ReplaceWriter() = default;
  ReplaceWriter(const ReplaceWriter&) = delete;
  ReplaceWriter& operator=(const ReplaceWriter&) = delete;
  ~ReplaceWriter();
  int begin(const std::string& path);
  int beginAt(int dirFd, const std::string& name);
  int write(std::span<const std::uint8_t> bytes);
  int commit();
  std::uint64_t written() const { return written_; }

 private:
  int dirFd_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string side_;  // empty when writing in place, or once committed
  std::uint64_t written_ = 0;
};

// Opens the directory at `path`, creating it when missing, for files that
// only this user may see: it must be a real directory (not a symbolic link)
// owned by the user, and it is closed to everyone else. A directory
// descriptor, or minus an errno.
int openPrivateDirectory(const std::string& path);

// The same replacement for the entry `name` inside the directory `dirFd`;
// here a symbolic link of that name is itself replaced, never followed.
int replaceFileAt(int dirFd, const std::string& name, std::span<const std::uint8_t> bytes);

}  // namespace qv::host
