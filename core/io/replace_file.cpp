#include "io/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <climits>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <utility>
#include <variant>

#include "io/fd.h"

namespace qv::io {

namespace {

// Writes all of `bytes` at the file position, or at offset `at` when given.
int writeAll(int fd, std::span<const std::uint8_t> bytes, off_t at = -1) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Large writes in pieces: Linux writes at most about 2 GiB per call.
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
    const ssize_t n = at < 0 ? ::write(fd, bytes.data() + done, piece)
                             : ::pwrite(fd, bytes.data() + done, piece, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

constexpr std::string_view kSidePrefix = ".qv-save-", kSideSuffix = ".tmp", kNewSuffix = ".new";

// A fresh, unguessable name for the file written beside the target, ending
// in `suffix`. Its length does not depend on the target's name, so it always
// fits.
std::string sideFileName(std::string_view suffix) {
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    // Without randomness the O_EXCL retries below still keep names apart.
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(::getpid() >> (i % 4));
  }
  std::string name(kSidePrefix);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : random) {
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
  return name.append(suffix);
}

// Removes the side files of saves into this folder that no live save holds:
// a save killed while it wrote leaves its side file behind (as large as
// what it had written). Every live save holds a lock on its side file for as
// long as the file exists, and takes it before the file gets its ".tmp" name
// (see beginAt), so a ".tmp" side file whose lock can be taken belongs to
// nobody. Only regular files of exactly that name form are touched.
void removeAbandonedSideFiles(int dirFd) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  constexpr std::size_t kLength = kSidePrefix.size() + 16 + kSideSuffix.size();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() != kLength || !name.starts_with(kSidePrefix) || !name.ends_with(kSideSuffix)) continue;
    Fd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live save's
    // Still the file that was locked under that name: not replaced meanwhile.
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
      continue;
    (void)::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Follows symbolic links from `path` to the entry they end at, which need not
// exist yet (a link to a file not yet created).
std::variant<std::string, int> followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;  // changed under us
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) return ENOENT;
    if (link.front() == '/') {
      path = link;
    } else {
      const auto cut = path.rfind('/');
      path = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + link;
    }
  }
  return ELOOP;
}

// Writes a regular file in place, for a file that may be written but not
// replaced. Nothing of the old content is overwritten before the new length
// is on disk: the space is reserved, the part past the old end is written
// and flushed first, so that a full disk or a size limit fails while the old
// bytes are whole (the file is cut back to its old length). Only then are the
// old bytes overwritten and the file cut to the new length. Unlike a
// replacement, a reader may see the file half-written, and a crash in that
// last step leaves it mixed.
int overwriteInPlace(int fd, std::span<const std::uint8_t> bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  const std::size_t oldSize = static_cast<std::size_t>(st.st_size);
  if (bytes.size() > oldSize) {
    auto undo = [&](int code) {
      (void)::ftruncate(fd, st.st_size);
      return code;
    };
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP)
      return undo(errno);
    if (const int code = writeAll(fd, bytes.subspan(oldSize), st.st_size)) return undo(code);
    if (::fdatasync(fd) != 0) return undo(errno);
  }
  if (const int code = writeAll(fd, bytes.first(std::min(oldSize, bytes.size())), 0)) return code;
  if (bytes.size() < oldSize && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace

ReplaceWriter::~ReplaceWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (target_ >= 0) ::close(target_);
  if (!side_.empty()) ::unlinkat(dirFd_, side_.c_str(), 0);
  if (dirFd_ >= 0) ::close(dirFd_);
}

int ReplaceWriter::beginAt(int dirFd, const std::string& name) {
  dirFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dirFd_ < 0) return errno;
  name_ = name;
  struct stat old {};
  const bool replacing = ::fstatat(dirFd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return EISDIR;
  const bool keepMode = replacing && S_ISREG(old.st_mode);

  // Replacing must not succeed where writing would not: the target is opened
  // for writing first, so that its permissions, an immutable flag or a
  // read-only mount refuse the save as they would refuse a write.
  if (keepMode) {
    target_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (target_ < 0) return errno;
    if (::fstat(target_, &old) != 0) return errno;
    // A file of several names (hard links): a new file would take this name
    // only, and the others would keep the old bytes.
    if (old.st_nlink > 1) return holdForInPlace();
  }
  removeAbandonedSideFiles(dirFd_);

  // A new file gets the usual 0666 less the umask; a replaced one starts
  // private and takes the old file's permissions before it becomes visible.
  // The side file is made under a name of its own, locked, and only then
  // given its ".tmp" name, so that no other save ever finds it unlocked
  // under that name (removeAbandonedSideFiles). The lock lasts as long as
  // the descriptor, through the renames.
  std::string fresh;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    fresh = sideFileName(kNewSuffix);
    fd_ = ::openat(dirFd_, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   keepMode ? 0600 : 0666);
    if (fd_ >= 0 || errno == EEXIST) continue;
    // A folder we may not write, holding a file we may: the file is written in place.
    if (keepMode && (errno == EACCES || errno == EPERM)) return holdForInPlace();
    return errno;
  }
  if (fd_ < 0) return EEXIST;
  const auto drop = [&](int code) {
    ::close(std::exchange(fd_, -1));
    ::unlinkat(dirFd_, fresh.c_str(), 0);
    return code;
  };
  if (::flock(fd_, LOCK_EX) != 0) return drop(errno);
  std::string side = fresh.substr(0, fresh.size() - kNewSuffix.size()).append(kSideSuffix);
  // The names are random; a file system without the no-replace rename still
  // gets a plain one.
  if (::renameat2(dirFd_, fresh.c_str(), dirFd_, side.c_str(), RENAME_NOREPLACE) != 0 &&
      (errno != EINVAL || ::renameat(dirFd_, fresh.c_str(), dirFd_, side.c_str()) != 0))
    return drop(errno);
  side_ = side;
  if (keepMode) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return errno;
    // A file of another owner or group, which a new file could not take
    // over: it is written in place and keeps both.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      ::close(std::exchange(fd_, -1));
      ::unlinkat(dirFd_, side_.c_str(), 0);
      side_.clear();
      return holdForInPlace();
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0) return errno;
  }
  return 0;
}

int ReplaceWriter::holdForInPlace() {
  inPlace_ = true;
  return 0;
}

int ReplaceWriter::begin(const std::string& path) {
  auto followed = followLinks(path);
  if (auto* code = std::get_if<int>(&followed)) return *code;
  const std::string& target = std::get<std::string>(followed);

  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Devices and pipes cannot be replaced: written in place.
    fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ < 0 ? errno : 0;
  }
  const auto cut = target.rfind('/');
  const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut);
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  if (name.empty()) return EISDIR;  // "dir/" names a directory, not a file
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) return errno;
  return beginAt(dirFd.get(), name);
}

int ReplaceWriter::write(std::span<const std::uint8_t> bytes) {
  if (inPlace_) {
    // Held until commit: the old bytes are overwritten only once the whole
    // new content is known and its space is reserved.
    try {
      held_.insert(held_.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    return 0;
  }
  if (fd_ < 0) return EBADF;
  if (side_.empty()) return writeAll(fd_, bytes);
  // A large write goes in pieces, each let go from the system's cache once
  // it is on disk (see letGo).
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(bytes.size() - done, kLetGoPiece);
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (const int code = writeAll(fd_, bytes.subspan(done, n))) return code;
    if (at >= 0 && n >= kLetGoFrom) letGo(at, n);
    done += n;
  }
  return 0;
}

// The piece just written starts for the disk, and the one before it, on disk
// by now or soon, is let go from the system's cache: its pages, freed, are
// the ones the next piece is written into. Fresh pages cost more than the
// copy into them (on virtual machines several times more), and a big file
// then never holds more than two pieces of dirty cache. Only hints: commit's
// flush still makes the whole file durable, and reports what failed.
void ReplaceWriter::letGo(off_t at, std::size_t n) {
  (void)::sync_file_range(fd_, at, static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
  if (goingLength_ > 0) {
    (void)::sync_file_range(fd_, goingAt_, static_cast<off_t>(goingLength_),
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    (void)::posix_fadvise(fd_, goingAt_, static_cast<off_t>(goingLength_), POSIX_FADV_DONTNEED);
  }
  goingAt_ = at;
  goingLength_ = n;
}

namespace {

// Reads exactly bytes.size() bytes of `fd` from `at`; ENODATA when the file
// ends first.
int readAll(int fd, std::span<std::uint8_t> bytes, std::uint64_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30),
                              static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENODATA;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Copies through a buffer of this process, where the system cannot copy
// between the two files itself (another file system kind, a pipe, a device).
int copyThrough(int from, std::uint64_t offset, std::uint64_t length, int to) {
  std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, std::uint64_t{1} << 20));
  for (std::uint64_t done = 0; done < length;) {
    const std::span<std::uint8_t> piece(buffer.data(), std::min<std::uint64_t>(buffer.size(), length - done));
    if (const int code = readAll(from, piece, offset + done)) return code;
    if (const int code = writeAll(to, piece)) return code;
    done += piece.size();
  }
  return 0;
}

}  // namespace

int ReplaceWriter::copyRange(int fd, std::uint64_t offset, std::uint64_t length) {
  if (inPlace_) {
    try {
      const std::size_t at = held_.size();
      held_.resize(at + length);
      return readAll(fd, std::span(held_).subspan(at), offset);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    } catch (const std::length_error&) {
      return ENOMEM;
    }
  }
  if (fd_ < 0) return EBADF;
  // Pieces of 64 MiB: each one's disk write starts while the next is copied.
  constexpr std::uint64_t kPiece = std::uint64_t{64} << 20;
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t piece = std::min(length - done, kPiece);
    const off_t startedAt = ::lseek(fd_, 0, SEEK_CUR);
    off_t from = static_cast<off_t>(offset + done);
    std::uint64_t copied = 0;
    while (copied < piece) {
      const ssize_t n = ::copy_file_range(fd, &from, fd_, nullptr, piece - copied, 0);
      if (n > 0) {
        copied += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return ENODATA;
      if (errno == EINTR) continue;
      if (copied == 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        return copyThrough(fd, offset, length, fd_);
      return errno;
    }
    if (startedAt >= 0) {
      if (unhintedAt_ < 0) unhintedAt_ = startedAt;
      hintWritten(startedAt + static_cast<off_t>(piece));
    }
    done += piece;
  }
  return 0;
}

// Only a hint to start writing, given once a piece's worth has been appended
// (a hint per short copy, as a save of many edits makes, cost more than the
// copies): commit's fsync is what makes it durable.
void ReplaceWriter::hintWritten(off_t end, bool last) {
  if (unhintedAt_ < 0 || end <= unhintedAt_) return;
  if (!last && std::uint64_t(end - unhintedAt_) < kHintPiece) return;
  (void)::sync_file_range(fd_, unhintedAt_, end - unhintedAt_, SYNC_FILE_RANGE_WRITE);
  unhintedAt_ = -1;
}

int ReplaceWriter::writePieces(std::span<const std::span<const std::uint8_t>> pieces) {
  if (inPlace_ || side_.empty()) {
    for (const auto& piece : pieces)
      if (const int code = write(piece)) return code;
    return 0;
  }
  if (fd_ < 0) return EBADF;
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return errno;
  std::vector<iovec> batch;
  std::size_t next = 0, skip = 0;  // the first piece not yet written whole, and how much of it is
  while (next < pieces.size()) {
    // As many pieces as one call takes, up to about a hint's worth of bytes.
    batch.clear();
    std::size_t bytes = 0;
    for (std::size_t i = next; i < pieces.size() && batch.size() < IOV_MAX && bytes < kHintPiece; ++i) {
      const std::size_t from = i == next ? skip : 0;
      if (pieces[i].size() == from) continue;
      batch.push_back({const_cast<std::uint8_t*>(pieces[i].data() + from), pieces[i].size() - from});
      bytes += pieces[i].size() - from;
    }
    if (batch.empty()) break;
    const ssize_t n = ::writev(fd_, batch.data(), static_cast<int>(batch.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    if (unhintedAt_ < 0) unhintedAt_ = at;
    at += n;
    hintWritten(at);
    // Past what was written: whole pieces, then part of one.
    for (std::size_t left = static_cast<std::size_t>(n); next < pieces.size();) {
      const std::size_t rest = pieces[next].size() - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      skip = 0;
      ++next;
    }
  }
  hintWritten(at, true);
  return 0;
}

int ReplaceWriter::openWritten(int& fd) const {
  if (!replaces() || fd_ < 0) return EBADF;
  fd = ::openat(dirFd_, side_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? errno : 0;
}

int ReplaceWriter::commit() {
  if (inPlace_) {
    const int code = overwriteInPlace(target_, held_);
    held_ = {};
    return code;
  }
  if (fd_ < 0) return EBADF;
  if (side_.empty()) return ::close(std::exchange(fd_, -1)) != 0 ? errno : 0;
  if (::fsync(fd_) != 0) return errno;
  if (::close(std::exchange(fd_, -1)) != 0) return errno;
  if (::renameat(dirFd_, side_.c_str(), dirFd_, name_.c_str()) != 0) return errno;
  side_.clear();
  // Makes the new name itself durable; the content already is.
  (void)::fsync(dirFd_);
  return 0;
}

int replaceFileAt(int dirFd, const std::string& name, std::span<const std::uint8_t> bytes) {
  ReplaceWriter writer;
  if (const int code = writer.beginAt(dirFd, name)) return code;
  if (const int code = writer.write(bytes)) return code;
  return writer.commit();
}

int replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  ReplaceWriter writer;
  if (const int code = writer.begin(path)) return code;
  if (const int code = writer.write(bytes)) return code;
  return writer.commit();
}

}  // namespace qv::io
