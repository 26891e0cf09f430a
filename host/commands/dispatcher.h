#pragma once
// The commands the page can call, selected by name.
#include <cstdint>
#include <span>
#include <string>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/shared_memory.h"
#include "platform/platform.h"

namespace qv::host {

// A file's stretch for the page to read itself: a read-only descriptor of
// the file (owned), where the stretch starts and how long it is.
class FileStretch {
 public:
  FileStretch() = default;
  FileStretch(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  FileStretch(FileStretch&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_), length_(other.length_) {}
  FileStretch& operator=(FileStretch&& other) noexcept {
    std::swap(fd_, other.fd_);
    offset_ = other.offset_;
    length_ = other.length_;
    return *this;
  }
  ~FileStretch();
  // Gives the descriptor to the caller, who then closes it.
  int release() { return std::exchange(fd_, -1); }
  int fd() const { return fd_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t length() const { return length_; }

 private:
  int fd_ = -1;
  std::uint64_t offset_ = 0, length_ = 0;
};

struct Reply {
  Reply(bool ok = false, SharedText text = {}) : ok(ok), text(std::move(text)) {}
  bool ok = false;
  // ok: the result as JSON; otherwise the error text. Built in shared
  // memory, so that the bridge hands it to the page without copying it.
  SharedText text;
  // A raw reply: the stretch of a file that the page reads itself, straight
  // into its own memory, beside the JSON result in `text`.
  std::optional<FileStretch> stretch;
};

// What travels beside the JSON arguments between our own host and page: a
// file's bytes as they are, in either direction.
struct RawTransfer {
  // Bytes sent with the call (write_file's pieces).
  std::span<const std::uint8_t> bytes;
  // The page takes the reply's bytes raw (read_file's pieces).
  bool rawReply = false;
};

// Runs one command to completion. argsJson is the JSON object of named
// arguments (empty means none).
Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform,
               const RawTransfer& raw = {});

}  // namespace qv::host
