#pragma once
// Safe whole-file writes, shared by the window and the command-line tool
// (native only: the WebAssembly core has no files). Failures are reported as
// the errno of the call that failed.
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::io {

// Makes the file at `path` hold exactly `bytes`, creating it when missing.
// The bytes go to a new file beside the target, are flushed to disk, and that
// file then takes the target's place in one step: a failure at any point
// leaves the old content whole. A symbolic link is followed to the file it
// names; an existing file keeps its mode, owner and group.
//
// Replacing never succeeds where writing would not: a file the caller may not
// write is refused (EACCES, or EPERM for an immutable one). A file that may be
// written but not replaced is written in place: one in a folder the caller
// may not write, and one whose owner or group a new file could not take. The
// space is reserved first, so that a full disk fails before any old byte is
// overwritten; but a crash while the old bytes are overwritten leaves the file
// mixed. Devices and pipes are written in place too. 0 or an errno.
int replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The same replacement for the entry `name` inside the directory `dirFd`;
// here a symbolic link of that name is itself replaced, never followed.
int replaceFileAt(int dirFd, const std::string& name, std::span<const std::uint8_t> bytes);

// The same replacement made a piece at a time: begin (or beginAt) creates
// the file beside the target, write appends, commit puts it in the target's
// place. Destroyed before commit, it removes what it wrote and the target
// stays as it was. Where the file is written in place (see replaceFile), the
// pieces are held in memory until commit. Each call gives 0 or an errno.
class ReplaceWriter {
 public:
  ReplaceWriter() = default;
  ReplaceWriter(const ReplaceWriter&) = delete;
  ReplaceWriter& operator=(const ReplaceWriter&) = delete;
  ~ReplaceWriter();
  int begin(const std::string& path);
  int beginAt(int dirFd, const std::string& name);
  int write(std::span<const std::uint8_t> bytes);
  // Appends the pieces in order, many to a system call: for content made of
  // a great many stretches, where a call for each would cost more than the
  // copying. The disk write starts as it goes, as copyRange's does.
  int writePieces(std::span<const std::span<const std::uint8_t>> pieces);
  // Appends `length` bytes of the file open as `fd`, from `offset`, copied
  // inside the system where it can (they never pass through this process).
  // The disk write of each large piece is started as it goes, so that
  // commit's flush has little left to wait for. A file shorter than
  // offset + length gives ENODATA.
  int copyRange(int fd, std::uint64_t offset, std::uint64_t length);
  // Whether the new content goes to a file beside the target (not written in
  // place); only then can openWritten read it back before commit.
  bool replaces() const { return !inPlace_ && !side_.empty(); }
  // A new descriptor, for reading, of the file written so far. 0 or an errno.
  int openWritten(int& fd) const;
  int commit();

 private:
  int holdForInPlace();
  // Starts the disk write of what was appended since the last hint, once
  // that is a piece's worth (or `last`).
  void hintWritten(off_t end, bool last = false);
  void letGo(off_t at, std::size_t n);

  // Appended bytes start for the disk in pieces of this size, so that
  // commit's flush finds most of them written.
  static constexpr std::uint64_t kHintPiece = std::uint64_t{16} << 20;
  // write() lets its pieces of this size go from the system's cache.
  static constexpr std::size_t kLetGoPiece = std::size_t{64} << 20, kLetGoFrom = std::size_t{16} << 20;

  int dirFd_ = -1;
  int fd_ = -1;
  int target_ = -1;  // the file replaced, open for writing
  bool inPlace_ = false;
  std::vector<std::uint8_t> held_;
  std::string name_;
  std::string side_;  // empty when writing in place, or once committed
  off_t goingAt_ = 0;  // the piece whose disk write letGo started last
  std::size_t goingLength_ = 0;
  off_t unhintedAt_ = -1;  // where copied bytes begin whose disk write no hint has started yet
};

}  // namespace qv::io
