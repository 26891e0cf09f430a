// What write_file refuses and what it keeps: a save never gets through where
// a write would not, the owner, group and mode stay, and a file that may be
// written but not replaced is written in place. And stat_file's stamp, which
// tells the page that another program changed a file since it was read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <span>

#include "commands/dispatcher.h"
#include "io/replace_file.h"
#include "fake_platform.h"
#include "file_contents.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// Adds the quotes but escapes nothing, so the text must hold no quote or backslash. The paths used
// here, plain names under /tmp, meet that.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }


// Spells the bytes as a JSON array of numbers: "a,b" becomes [97,44,98], and an empty string
// becomes [].
std::string byteArray(const std::string& bytes) {
  std::string out = "[";
  // The unsigned char keeps bytes above 127 from printing as negative numbers. A size over 1 means
  // a number already follows the bracket, so a comma is due.
  for (unsigned char c : bytes) out += (out.size() > 1 ? "," : "") + std::to_string(c);
  return out + "]";
}

// "ok:" or "error:" and the reply's text.
std::string outcome(const Reply& r) { return std::string(r.ok ? "ok:" : "error:") + std::string(r.text.view()); }

// Runs `fn` in a child that has become `uid`/`gid` (no other groups), with
// an optional file-size limit, and returns the text it returns.
std::string asUser(uid_t uid, gid_t gid, const std::function<std::string()>& fn, rlim_t fileSizeLimit = RLIM_INFINITY) {
  // The child works on a copy of the memory, so its result can only come back through this pipe,
  // which has to exist before the fork.
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // This is what the caller receives if any of the three calls below fails, so `fn` never runs
    // with root's rights by mistake.
    std::string out = "could not drop privileges";
    // The user id goes last: once it is no longer root's, the process may not change its groups
    // any more.
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // Writing past the limit raises SIGXFSZ, which would kill the child. With the signal
      // ignored, the write fails with EFBIG instead. The limit dies with the child, so the parent
      // can still write its own files.
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      out = fn();
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  // Ends when the last write end is closed, hence the parent's own close above. Reading comes
  // before waitpid, since a child with more text than the pipe holds would otherwise wait forever.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

// Gives each test an empty folder and a platform of its own, and sends saves and stamps through
// dispatch, so parsing of the arguments is covered too.
class WriteGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/qv-guard-XXXXXX";
    // mkdtemp makes the folder 0700. Without the chmod that follows, nobody could not reach the
    // files inside it.
    dir_ = ::mkdtemp(tmpl);
    ::chmod(dir_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Reply call(std::string_view command, const std::string& args) { return dispatch(command, args, platform_); }
  Reply write(const fs::path& p, const std::string& bytes) {
    return call("write_file", R"({"path":)" + quoted(p.string()) + R"(,"bytes":)" + byteArray(bytes) + "}");
  }
  // The raw JSON text: a string with its quotes, or null when there is no file.
  std::string stamp(const fs::path& p) { return std::string(call("stat_file", R"({"path":)" + quoted(p.string()) + "}").text.view()); }

  // Names in the folder that start like a side file.
  static std::vector<std::string> sideFiles(const fs::path& dir) {
    // Matches on the prefix alone, so look-alikes and folders are listed too. The order is
    // whatever the directory gives; sort before comparing several names.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with(".qv-save-")) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path dir_;
  FakePlatform platform_;
};

TEST_F(WriteGuard, TargetsTheUserMayOrMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other owners and then drop to nobody";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;

  // nobody's own folder, and root's folder which nobody may not write.
  const fs::path own = dir_ / "own", locked = dir_ / "locked";
  fs::create_directory(own);
  fs::create_directory(locked);
  ASSERT_EQ(::chown(own.c_str(), user, group), 0);
  ::chmod(own.c_str(), 0755);
  ::chmod(locked.c_str(), 0755);

  const std::string before = "name,value\nold,1\n";
  // 24 bytes against the 17 of `before`, so a write in place has to grow the file. In the
  // full-disk case the limit is 17 + 4 = 21, too little for the new bytes.
  const std::string ours = "name,value\nnew,2\nmore,3\n";
  const struct Case {
    const char* what;
    fs::path file;   // what nobody saves to
    fs::path real;   // the file that holds the bytes (the link's target), or empty: `file`
    // When false, nothing is created first, and the owner, group and mode of the case go unused.
    bool exists;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    rlim_t sizeLimit;
    std::string reply;  // "" for success (null)
  } cases[] = {
      {"own read-only file", own / "ro.csv", {}, true, user, group, 0444, RLIM_INFINITY, "Permission denied (os error 13)"},
      {"root's 0644 file in own folder", own / "root.csv", {}, true, 0, 0, 0644, RLIM_INFINITY, "Permission denied (os error 13)"},
      {"root's 0666 file in own folder: written in place, still root's", own / "shared.csv", {}, true, 0, 0, 0666,
       RLIM_INFINITY, ""},
      {"own file of a group nobody is not in: written in place, group kept", own / "group.csv", {}, true, user, 0, 0664,
       RLIM_INFINITY, ""},
      {"own file in a folder nobody may not write: written in place", locked / "mine.csv", {}, true, user, group, 0640,
       RLIM_INFINITY, ""},
      {"in place, the disk too full for the longer content: nothing overwritten", locked / "full.csv", {}, true, user,
       group, 0644, before.size() + 4, "File too large (os error 27)"},
      {"a new file in a folder nobody may not write", locked / "new.csv", {}, false, 0, 0, 0, RLIM_INFINITY,
       "Permission denied (os error 13)"},
      {"a link in own folder to an own file", own / "link.csv", own / "target.csv", true, user, group, 0600,
       RLIM_INFINITY, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path real = c.real.empty() ? c.file : c.real;
    if (c.exists) {
      spit(real, before);
      ASSERT_EQ(::chown(real.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
      // The link holds only the file name, which resolves within the link's own folder.
      if (!c.real.empty()) fs::create_symlink(real.filename(), c.file);
    }
    // Only the save runs as nobody; the setup before it and the checks after it need root.
    const std::string got = asUser(user, group, [&] { return outcome(write(c.file, ours)); }, c.sizeLimit);
    EXPECT_EQ(got, c.reply.empty() ? "ok:null" : "error:" + c.reply);
    if (!c.exists) {
      EXPECT_FALSE(fs::exists(real));
      continue;
    }
    // All the new bytes or all the old ones: a refused save may not leave a mixture.
    EXPECT_EQ(slurp(real), c.reply.empty() ? ours : before);
    struct stat st {};
    ASSERT_EQ(::lstat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    // The mask drops the file type bits: 0100644 becomes 0644.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    // A save that renamed its new file over the link's path would leave a regular file here.
    if (!c.real.empty()) EXPECT_TRUE(fs::is_symlink(c.file));
  }
  EXPECT_EQ(sideFiles(own), std::vector<std::string>{});
  EXPECT_EQ(sideFiles(locked), std::vector<std::string>{});
}

TEST_F(WriteGuard, AnImmutableFileIsRefused) {
  const fs::path p = dir_ / "frozen.csv";
  spit(p, "keep");
  const int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The present flags are read first and the new bit added to them, so the file's other flags
  // survive. If reading fails, nothing is set.
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!set) {
    ::close(fd);
    GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  // Keep the result and clear the flag before checking anything: an immutable file cannot be
  // deleted, so TearDown would fail on it.
  const std::string got = outcome(write(p, "new"));
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(got, "error:Operation not permitted (os error 1)");
  EXPECT_EQ(slurp(p), "keep");
  EXPECT_EQ(sideFiles(dir_), std::vector<std::string>{});
}

TEST_F(WriteGuard, AFileOfSeveralNamesIsWrittenInPlaceSoEveryNameGetsTheBytes) {
  const fs::path p = dir_ / "a.csv", other = dir_ / "b.csv";
  spit(p, "old,bytes\n");
  fs::create_hard_link(p, other);
  ASSERT_EQ(outcome(write(p, "new\n")), "ok:null");
  // The new text is shorter, 4 bytes against 10, so this also shows that the old tail is cut off.
  EXPECT_EQ(slurp(p), "new\n");
  EXPECT_EQ(slurp(other), "new\n");
  // Replacing by rename would leave a count of 1 and the old bytes under the other name.
  EXPECT_EQ(fs::hard_link_count(p), 2u);
  EXPECT_EQ(sideFiles(dir_), std::vector<std::string>{});
}

// A save killed while writing leaves its side file; the next save into that
// folder removes it, but never the side file of a save still under way.
TEST_F(WriteGuard, AbandonedSideFilesGoAtTheNextSaveIntoTheFolder) {
  const std::string abandoned = ".qv-save-0123456789abcdef.tmp";
  // Each differs from the abandoned name in one part: the middle, the ending, or the start.
  const std::string lookalikes[] = {".qv-save-mine.tmp", ".qv-save-0123456789abcdef.txt", "x.qv-save-0123456789abcdef.tmp"};
  io::ReplaceWriter live;  // another save, still writing
  ASSERT_EQ(live.begin((dir_ / "live.csv").string()), 0);
  ASSERT_EQ(live.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("live"), 4)), 0);

  spit(dir_ / abandoned, std::string(100000, 'x'));
  for (const auto& name : lookalikes) spit(dir_ / name, "keep");
  fs::create_directory(dir_ / ".qv-save-fedcba9876543210.tmp");  // not a regular file
  std::vector<std::string> expected = sideFiles(dir_);
  // The live save's file, the abandoned one, the folder, and two look-alikes; the third starts
  // with x and is not listed.
  ASSERT_EQ(expected.size(), 5u);
  std::erase(expected, abandoned);
  std::sort(expected.begin(), expected.end());

  ASSERT_EQ(outcome(write(dir_ / "a.csv", "a\n")), "ok:null");
  std::vector<std::string> after = sideFiles(dir_);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, expected) << "only the abandoned side file goes";
  // Also covers the look-alike that sideFiles does not list.
  for (const auto& name : lookalikes) EXPECT_EQ(slurp(dir_ / name), "keep") << name;
  // Commits only now, so the save above ran while this side file was still in use.
  ASSERT_EQ(live.commit(), 0);
  EXPECT_EQ(slurp(dir_ / "live.csv"), "live");
}

TEST_F(WriteGuard, TheStampChangesWhenAnotherProgramChangesTheFile) {
  const fs::path p = dir_ / "a.csv";
  EXPECT_EQ(stamp(p), "null") << "no file";
  struct Change {
    const char* what;
    std::function<void()> change;
    bool same;
  } changes[] = {
      {"nothing", [] {}, true},
      {"read", [&] { (void)slurp(p); }, true},
      {"appended to", [&] { std::ofstream(p, std::ios::app) << "c,d\n"; }, false},
      {"replaced by rename with the same bytes",
       [&] {
         // Same bytes and same length, so a stamp made from the content alone would miss this
         // change.
         spit(dir_ / "other", "a,b\n");
         fs::rename(dir_ / "other", p);
       },
       false},
      {"deleted", [&] { fs::remove(p); }, false},
      {"written by us", [&] { (void)write(p, "x"); }, false},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // Puts the file back for every round, whatever the last change did to it, even a deletion.
    spit(p, "a,b\n");
    const std::string before = stamp(p);
    // A null here would make the deleted case compare null with null.
    ASSERT_TRUE(before.starts_with("\"")) << before;
    c.change();
    EXPECT_EQ(stamp(p) == before, c.same);
  }
  EXPECT_EQ(call("stat_file", R"({"path":1})").text.view(),
            "invalid args `path` for command `stat_file`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace qv::host
