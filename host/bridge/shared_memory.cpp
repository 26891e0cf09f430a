#include "bridge/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace qv::host {

namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Fresh pages are allocated in one call rather than one fault at a time,
// which costs several times more on virtual machines. Best effort: without
// it the pages come on first touch.
void populate(void* at, std::size_t size, bool write) {
  if (size > (std::size_t{1} << 20)) ::madvise(at, size, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
}

int newMemfd(std::size_t size) {
  const int fd = ::memfd_create("quorvantile-bridge", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -errno;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int e = errno;
    ::close(fd);
    return -e;
  }
  return fd;
}

}  // namespace

SharedText::SharedText(std::string_view text) {
  resize(text.size());
  if (!text.empty()) std::memcpy(data(), text.data(), text.size());
}

SharedText SharedText::withCapacity(std::size_t capacity, bool markSlot) {
  SharedText t;
  t.slot_ = markSlot ? 1 : 0;
  if (capacity > kShortText) t.share(capacity);
  else t.short_.resize(t.slot_ + capacity);
  return t;
}

// Moves the text into a new memfd with room for `capacity` characters.
void SharedText::share(std::size_t capacity) {
  // Never empty: an empty block cannot be mapped.
  const int fd = newMemfd(capacity + 1);
  if (fd < 0) {
    errno = -fd;
    fail("memfd");
  }
  void* at = ::mmap(nullptr, capacity + 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    const int e = errno;
    ::close(fd);
    errno = e;
    fail("mmap");
  }
  populate(at, capacity + 1, true);
  std::memcpy(at, short_.data(), std::min(short_.size(), capacity + 1));
  fd_ = fd;
  base_ = static_cast<char*>(at);
  mapped_ = capacity + 1;
  short_.clear();
  short_.shrink_to_fit();
}

SharedText::SharedText(SharedText&& other) noexcept
    : short_(std::move(other.short_)),
      fd_(std::exchange(other.fd_, -1)),
      base_(std::exchange(other.base_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      size_(std::exchange(other.size_, 0)),
      slot_(other.slot_) {
  other.short_.assign(other.slot_, '\0');
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    release();
    short_ = std::move(other.short_);
    fd_ = std::exchange(other.fd_, -1);
    base_ = std::exchange(other.base_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    size_ = std::exchange(other.size_, 0);
    slot_ = other.slot_;
    other.short_.assign(other.slot_, '\0');
  }
  return *this;
}

SharedText::~SharedText() { release(); }

void SharedText::release() {
  if (base_) ::munmap(base_, mapped_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  base_ = nullptr;
  mapped_ = size_ = 0;
  short_.assign(slot_, '\0');
}

void SharedText::resize(std::size_t size) {
  if (!base_) {
    if (size <= kShortText) {
      // Never shrinks: what was promised by withCapacity stays writable.
      if (size + slot_ > short_.size()) short_.resize(size + slot_);
      size_ = size;
      return;
    }
    share(size);
  } else if (size > capacity()) {
    // Grows by half again at least, so that text written in pieces grows
    // the block only a few times.
    const std::size_t mapped = std::max(size + slot_, mapped_ + mapped_ / 2);
    if (::ftruncate(fd_, static_cast<off_t>(mapped)) != 0) fail("ftruncate");
    void* at = ::mremap(base_, mapped_, mapped, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) fail("mremap");
    base_ = static_cast<char*>(at);
    populate(base_ + mapped_, mapped - mapped_, true);
    mapped_ = mapped;
  }
  size_ = size;
}

int SharedText::seal(char mark) {
  if (!base_) {
    try {
      share(size_);
    } catch (const std::system_error& e) {
      release();
      return -e.code().value();
    }
  }
  if (slot_) base_[0] = mark;
  // No writable mapping may remain when the block is sealed against writing.
  ::munmap(base_, mapped_);
  base_ = nullptr;
  const int fd = std::exchange(fd_, -1);
  // An empty block without a mark keeps one byte: it could not be mapped.
  const std::size_t size = std::max<std::size_t>(size_ + slot_, 1);
  mapped_ = size_ = 0;
  short_.assign(slot_, '\0');
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    const int e = errno;
    ::close(fd);
    return -e;
  }
  return fd;
}

int sealedCopy(std::span<const std::span<const std::uint8_t>> pieces) {
  std::size_t size = 0;
  for (auto p : pieces) size += p.size();
  const int fd = newMemfd(size);
  if (fd < 0) return fd;
  // Written through the descriptor, not a mapping: the system fills the
  // block's pages itself, with no page fault per 4 KB in this process.
  int error = 0;
  off_t at = 0;
  for (auto piece : pieces) {
    for (std::size_t done = 0; done < piece.size() && !error;) {
      const ssize_t n = ::pwrite(fd, piece.data() + done, piece.size() - done, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
      at += n;
    }
  }
  if (!error && ::fcntl(fd, F_ADD_SEALS, kSeals) != 0) error = errno;
  if (error) {
    ::close(fd);
    return -error;
  }
  return fd;
}

std::optional<SealedBlock> SealedBlock::map(int fd) {
  struct stat st {};
  const int seals = ::fcntl(fd, F_GET_SEALS);
  const bool sealed = seals >= 0 && (seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE)) ==
                                        (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  if (!sealed || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return std::nullopt;
  populate(at, size, false);
  return SealedBlock(static_cast<char*>(at), size);
}

SealedBlock::SealedBlock(SealedBlock&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SealedBlock::~SealedBlock() {
  if (base_) ::munmap(base_, size_);
}

}  // namespace qv::host
