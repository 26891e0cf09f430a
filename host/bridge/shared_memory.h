#pragma once
// Blocks of memory that cross between the window's process and the web
// process as sealed memfds: the sender fills a block, seals it against any
// change and hands over its descriptor; the receiver maps it. Nothing is
// copied on the way, and the receiver can rely on the block neither
// shrinking nor changing while it reads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace qv::host {

// Text built in place in a memfd, behind one byte kept for the bridge's
// status mark ("1" result, "0" error) unless made without it. Short text
// stays in ordinary memory until it grows past kShortText: it travels inline
// in the message, and needs no file (a memfd counts against RLIMIT_FSIZE,
// so an error reply could otherwise fail to be made).
class SharedText {
 public:
  static constexpr std::size_t kShortText = 1 << 16;
  SharedText() = default;
  explicit SharedText(std::string_view text);
  // Room for `capacity` characters; throws std::system_error when the system
  // has no memory for it.
  static SharedText withCapacity(std::size_t capacity, bool markSlot = true);
  SharedText(SharedText&& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText();

  char* data() { return (base_ ? base_ : short_.data()) + slot_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return base_ ? mapped_ - slot_ : short_.size() - slot_; }
  // Whether the text is in a memfd yet (else it is short).
  bool shared() const { return base_ != nullptr; }
  // Sets the length, growing the block when it is too small (the text so far
  // is kept). Throws std::system_error.
  void resize(std::size_t size);
  std::string_view view() const {
    return base_ ? std::string_view(base_ + slot_, size_) : std::string_view(short_).substr(slot_, size_);
  }

  // Writes `mark` before the text (when made with its slot), seals the block
  // (moving short text into one first) and gives its descriptor to the
  // caller, who then owns it; the text is empty afterwards. Returns the
  // negated error number on failure.
  int seal(char mark = 0);

  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.view(); }

 private:
  void release();
  void share(std::size_t capacity);
  std::string short_ = std::string(1, '\0');
  int fd_ = -1;
  char* base_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
  std::size_t slot_ = 1;
};

// The pieces one after another in a new sealed memfd: its descriptor, or the
// negated error number.
int sealedCopy(std::span<const std::span<const std::uint8_t>> pieces);

// A sealed block received from the other process, mapped in this one.
class SealedBlock {
 public:
  // Takes `fd` over. None when it is not a memfd sealed against shrinking,
  // growing and writing (it could change under the reader, or cut a read
  // short with SIGBUS), when it is empty, or when it cannot be mapped.
  static std::optional<SealedBlock> map(int fd);
  SealedBlock(SealedBlock&& other) noexcept;
  SealedBlock& operator=(SealedBlock&&) = delete;
  ~SealedBlock();

  const char* data() const { return base_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {base_, size_}; }

 private:
  SealedBlock(char* base, std::size_t size) : base_(base), size_(size) {}
  char* base_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qv::host
