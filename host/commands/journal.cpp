/*
 * Keeps journals as files in one private folder and marks the ones in use with flock locks. Each
 * operation that takes a name checks it first, then opens the folder and works relative to that
 * descriptor. An append goes through the page cache and is flushed on a detached thread; a fresh
 * journal is flushed and renamed into place before the call returns. The map of held locks has no
 * mutex and the detached threads stay out of it, so callers must use a single thread.
 */
#include "commands/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

#include "commands/files.h"
#include "io/fd.h"
#include "io/file_stamp.h"

namespace qv::host {

namespace {

// The journals the live page writes, each held open with an exclusive lock:
// another window sees them as live and leaves them alone, and the lock goes
// with the process, however it ends.
std::map<std::string, io::Fd>& owned() {
  static std::map<std::string, io::Fd> journals;
  return journals;
}

// Called after a fresh journal is renamed into place, this locks the new inode before
// insert_or_assign closes the descriptor of the replaced one.
void own(int dirFd, const std::string& name) {
  io::Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0) ::flock(fd.get(), LOCK_EX | LOCK_NB);
  owned().insert_or_assign(name, std::move(fd));
}

// Whether a window (this one included) holds the journal as its own.
bool isLive(int dirFd, const std::string& name) {
  // An flock belongs to the open file description, so this second open conflicts even with a lock
  // held by this same process. When the shared lock is granted, closing the descriptor drops it at
  // once. A file that cannot be opened counts as not live.
  io::Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() >= 0 && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Flushes the descriptor to the disk and closes it, off the window's thread.
void flushLater(int fd) {
  std::thread([fd] {
    ::fdatasync(fd);
    ::close(fd);
  }).detach();
}

// The copy of a journal's file beside it.
std::string baseNameOf(const std::string& name) { return name.substr(0, name.size() - 4) + ".qvb"; }

// Takes ownership of dirFd, which the thread closes when it ends. Failures are not reported: the
// journal then simply has no new copy beside it.
void copyBaseLater(int dirFd, const std::string& name, const std::string& path, const std::string& stamp) {
  std::thread([dirFd, base = baseNameOf(name), path, stamp] {
    io::Fd dir(dirFd);
    const std::string side = "." + base + ".new";
    io::Fd from(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0 || io::fileStamp(path) != stamp) return;
    ::unlinkat(dir.get(), side.c_str(), 0);
    io::Fd to(::openat(dir.get(), side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0) return;
    bool ok = true;
    for (;;) {
      // Null offsets make both descriptors advance by themselves, so each turn continues where the
      // last ended, at most 64 MiB further; 0 means the end of the source.
      const ssize_t n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, 1 << 26, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
    }
    // The stamp is compared again because the file may have changed during the copy, which would
    // mix two states. Only a flushed copy gets the final name.
    if (ok && ::fdatasync(to.get()) == 0 && io::fileStamp(path) == stamp)
      ::renameat(dir.get(), side.c_str(), dir.get(), base.c_str());
    else
      ::unlinkat(dir.get(), side.c_str(), 0);
  }).detach();
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes becomes EIO, since retrying it could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    at += std::size_t(n);
  }
  return 0;
}

}  // namespace

bool isJournalName(const std::string& name) {
  // The bounds are 1 to 80 characters plus the 4 of the suffix. With neither a slash nor another
  // dot allowed, a name cannot lead out of the folder, and the dotted ".new" side files are never
  // listed.
  if (name.size() < 5 || name.size() > 84 || !name.ends_with(".qvj")) return false;
  for (std::size_t i = 0; i + 4 < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

int listJournals(const std::string& dir, std::vector<JournalEntry>& out) {
  const int dirFd = openPrivateDirectory(dir);
  if (dirFd < 0) return -dirFd;
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    const int code = errno;
    ::close(dirFd);
    return code;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat st {};
    if (!isJournalName(name) || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    // Seconds and nanoseconds join as milliseconds: 12 s and 345678901 ns give 12345.
    out.push_back({name, static_cast<std::uint64_t>(st.st_size),
                   std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, isLive(dirFd, name)});
  }
  ::closedir(d);
  return 0;
}

int appendJournal(const std::string& dir, const std::string& name, std::span<const std::uint8_t> bytes, bool fresh,
                  const std::string& basePath, const std::string& baseStamp) {
  if (!isJournalName(name)) return EINVAL;
  io::Fd dirFd(openPrivateDirectory(dir));
  if (dirFd.get() < 0) return -dirFd.get();
  if (fresh) {
    // Written beside it, flushed, and put in its place: a journal begun anew
    // (after a restore) is never half there.
    const std::string side = "." + name + ".new";
    ::unlinkat(dirFd.get(), side.c_str(), 0);
    io::Fd fd(::openat(dirFd.get(), side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errno;
    int code = writeAll(fd.get(), bytes);
    if (!code && ::fdatasync(fd.get()) != 0) code = errno;
    if (!code && ::renameat(dirFd.get(), side.c_str(), dirFd.get(), name.c_str()) != 0) code = errno;
    if (code) ::unlinkat(dirFd.get(), side.c_str(), 0);
    if (!code) own(dirFd.get(), name);
    if (!code && !basePath.empty()) {
      // The thread outlives this call, whose own descriptor closes on return, so it gets a
      // duplicate.
      const int copyDir = ::dup(dirFd.get());
      if (copyDir >= 0) copyBaseLater(copyDir, name, basePath, baseStamp);
    }
    return code;
  }
  io::Fd fd(::openat(dirFd.get(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno;
  // Only the first append takes the lock; later ones find the name in the map.
  if (!owned().count(name)) own(dirFd.get(), name);
  if (const int code = writeAll(fd.get(), bytes)) return code;
  flushLater(fd.release());
  return 0;
}

int readJournal(const std::string& dir, const std::string& name, std::vector<std::uint8_t>& out, bool base) {
  if (!isJournalName(name)) return EINVAL;
  io::Fd dirFd(openPrivateDirectory(dir));
  if (dirFd.get() < 0) return -dirFd.get();
  const std::string file = base ? baseNameOf(name) : name;
  io::Fd fd(::openat(dirFd.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  std::uint8_t piece[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // Bytes are added behind whatever `out` already holds, and a later read error leaves them
    // there.
    out.insert(out.end(), piece, piece + n);
  }
}

int removeJournal(const std::string& dir, const std::string& name) {
  if (!isJournalName(name)) return EINVAL;
  owned().erase(name);
  io::Fd dirFd(openPrivateDirectory(dir));
  if (dirFd.get() < 0) return -dirFd.get();
  // A journal already gone counts as removed, so a repeated call succeeds.
  if (::unlinkat(dirFd.get(), name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  ::unlinkat(dirFd.get(), baseNameOf(name).c_str(), 0);
  return 0;
}

void forgetJournalOwners() { owned().clear(); }

void removeOwnedJournals(const std::string& dir) {
  std::vector<std::string> names;
  // The names are copied first because removeJournal erases from the map, which would invalidate
  // the iterator of a loop over it.
  for (const auto& [name, fd] : owned()) names.push_back(name);
  for (const std::string& name : names) removeJournal(dir, name);
}

}  // namespace qv::host
