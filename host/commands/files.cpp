/*
 * Feeds a file to a callback through one reused buffer, and opens a directory kept private to the
 * current user, making missing parents on the way. Errors are returned as errno values, negated
 * where the result can also be a descriptor.
 */
#include "commands/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "io/fd.h"

namespace qv::host {

using io::Fd;

int readInPieces(const std::string& path, const std::function<void(std::size_t expected)>& start,
                 const std::function<void(std::span<const std::uint8_t>)>& take) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // Something without a fixed size, such as a pipe, announces 0; the loop still reads to the end.
  start(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
  // One buffer, reused: it stays in the cache, and a large file never
  // needs as much fresh memory again.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kPiece]);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    take({buffer.get(), static_cast<std::size_t>(n)});
  }
}

namespace {

// mkdir -p with private permissions for what it creates.
int makeDirectories(const std::string& path) {
  // A plain file of that name gives EEXIST too; the O_DIRECTORY open in openPrivateDirectory then
  // fails on it.
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  // The end of the parent's name, past repeated slashes: for /a//b cut is 1, so the parent is /a.
  const auto cut = path.find_last_not_of('/', path.rfind('/'));
  if (path.rfind('/') == std::string::npos || cut == std::string::npos) return ENOENT;
  if (const int code = makeDirectories(path.substr(0, cut + 1))) return code;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

int openPrivateDirectory(const std::string& path) {
  if (const int code = makeDirectories(path)) return -code;
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return -errno;
  struct stat st {};
  // Owner and mode are taken from the open descriptor, so replacing the path meanwhile cannot
  // change which directory is checked.
  if (::fstat(fd.get(), &st) != 0) return -errno;
  if (st.st_uid != ::geteuid()) return -EACCES;
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return -errno;
  return fd.release();
}

}  // namespace qv::host
