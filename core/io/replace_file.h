#pragma once
// Safe whole-file writes, shared by the window and the command-line tool
// (native only: the WebAssembly core has no files). Failures are reported as
// the errno of the call that failed.
#include <cstdint>
#include <span>
#include <string>

namespace qv::io {

// Makes the file at `path` hold exactly `bytes`, creating it when missing.
// The bytes go to a new file beside the target, are flushed to disk, and that
// file then takes the target's place in one step: a failure at any point
// leaves the old content whole. A symbolic link is followed to the file it
// names; an existing file keeps its permissions. Devices and pipes, which
// cannot be replaced, are written in place. 0 or an errno.
int replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The same replacement for the entry `name` inside the directory `dirFd`;
// here a symbolic link of that name is itself replaced, never followed.
int replaceFileAt(int dirFd, const std::string& name, std::span<const std::uint8_t> bytes);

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

 private:
  int dirFd_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string side_;  // empty when writing in place, or once committed
};

}  // namespace qv::io
