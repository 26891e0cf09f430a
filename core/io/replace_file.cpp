#include "io/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "io/fd.h"

namespace qv::io {

namespace {

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Large writes in pieces: Linux writes at most about 2 GiB per call.
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
    const ssize_t n = ::write(fd, bytes.data() + done, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A fresh, unguessable name for the file written beside the target. Its
// length does not depend on the target's name, so it always fits.
std::string sideFileName() {
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    // Without randomness the O_EXCL retries below still keep names apart.
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(::getpid() >> (i % 4));
  }
  std::string name = ".qv-save-";
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : random) {
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
  return name + ".tmp";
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

}  // namespace

ReplaceWriter::~ReplaceWriter() {
  if (fd_ >= 0) ::close(fd_);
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

  // A new file gets the usual 0666 less the umask; a replaced one starts
  // private and takes the old file's permissions before it becomes visible.
  std::string side;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    side = sideFileName();
    fd_ = ::openat(dirFd_, side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   keepMode ? 0600 : 0666);
    if (fd_ < 0 && errno != EEXIST) return errno;
  }
  if (fd_ < 0) return EEXIST;
  side_ = side;
  if (keepMode) {
    struct stat now {};
    if (::fstat(fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
      // Keeps the owner where the system lets us; otherwise the file becomes ours.
      (void)::fchown(fd_, old.st_uid, old.st_gid);
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0) return errno;
  }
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
  return fd_ < 0 ? EBADF : writeAll(fd_, bytes);
}

int ReplaceWriter::commit() {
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
