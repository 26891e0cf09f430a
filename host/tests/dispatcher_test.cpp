/*
 * Drives the host's command dispatcher from the outside: a command name and JSON argument text go
 * in, and the Reply's ok flag, its text and, for raw reads, its stretch are checked. File commands
 * work on real files in a temporary folder, while dialogs and launches go to a FakePlatform that
 * records them. After writes the tests also look at the disk: content, permission bits, links and
 * left-over side files. Raw reads and staged writes are sequences, in which a first call yields an
 * identity or a token that later calls hand back. Failures caused by a file-size limit run in a
 * forked child, so the limit does not outlive the test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/byte_json.h"
#include "commands/dispatcher.h"
#include "fake_platform.h"
#include "commands/journal.h"
#include "file_contents.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// Adds the quotes but escapes nothing, so it suits only text without quotes, backslashes or
// control characters, such as the paths these tests build.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// gtest builds a new fixture object for each test, so the platform starts from its defaults and
// the folder starts empty; nothing recorded in one test reaches the next.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/qv-dispatch-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // Only the name is set here. The folder does not exist yet, which lets a test see it being
    // created or put a link or a plain file in its place first.
    platform_.tempDir = (dir_ / "private").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    // The stream is a temporary that closes at the end of the statement, so the content is in the
    // file before the path is returned. Existing content is truncated, and binary mode keeps bytes
    // as they are.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // Passes no raw transfer, so bytes travel as JSON number arrays in both directions. The raw
  // tests call dispatch directly instead.
  Reply call(std::string_view command, std::string_view args = {}) { return dispatch(command, args, platform_); }

  // The bytes are spliced in as JSON text and not built from a vector, so a case can choose its
  // own spacing between the numbers.
  Reply writeFile(const fs::path& p, const std::string& bytesJson) {
    return call("write_file", R"({"path":)" + quoted(p.string()) + R"(,"bytes":)" + bytesJson + "}");
  }

  // Entries of the folder other than the ones named: left-over side files.
  std::vector<std::string> strays(std::initializer_list<std::string> expected) {
    // Looks at the top level only, and the order of directory entries is unspecified, so callers
    // compare the result with an empty list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
  }

  fs::path dir_;
  FakePlatform platform_;
};

// The program name is part of the reply, quotes inside an argument are escaped, and non-ASCII text
// stays as plain UTF-8.
TEST_F(Dispatcher, ArgvIsTheWholeCommandLine) {
  EXPECT_EQ(call("argv").text, R"(["/usr/bin/quorvantile"])");
  platform_.args = {"prog", "--flag", "データ.csv", "a\"b"};
  const Reply r = call("argv");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, R"(["prog","--flag","データ.csv","a\"b"])");
}

TEST_F(Dispatcher, ReadFileRepliesWithByteValues) {
  // The explicit length 6 keeps the final zero byte, which a plain C string would drop. The 0xff
  // byte must come back as 255, not as a negative number or a replacement character.
  const fs::path p = write("a.csv", std::string("a,\xff\r\n\0", 6));
  const Reply r = call("read_file", R"({"path":)" + quoted(p.string()) + "}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[97,44,255,13,10,0]");

  const fs::path empty = write("empty.csv", "");
  EXPECT_EQ(call("read_file", R"({"path":)" + quoted(empty.string()) + "}").text, "[]");

  // A file read in several pieces, whose every byte value lands on both
  // sides of a piece boundary somewhere.
  std::string big(5 * 1024 * 1024 / 2 + 3, '\0');
  // Multiplying by 7 runs through all 256 byte values, as 7 is odd, and i / 251 shifts the pattern
  // so that it does not simply repeat every 256 bytes. At i = 251 the value is 1757 + 1 = 1758,
  // stored as 222. A piece lost, doubled or swapped would therefore show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const fs::path large = write("large.csv", big);
  const Reply whole = call("read_file", R"({"path":)" + quoted(large.string()) + "}");
  EXPECT_TRUE(whole.ok);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, several megabytes each,
  // on a mismatch.
  EXPECT_TRUE(whole.text == bytesToJsonArray({reinterpret_cast<const std::uint8_t*>(big.data()), big.size()}));
}

TEST_F(Dispatcher, ReadFileResolvesRelativePathsAgainstTheWorkingDirectory) {
  write("rel.csv", "x");
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process, so it is put back right after the call,
  // before the checks and before TearDown removes the folder.
  fs::current_path(dir_);
  const Reply r = call("read_file", R"({"path":"rel.csv"})");
  fs::current_path(before);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[120]");
}

TEST_F(Dispatcher, ReadFileErrorsCarryTheSystemMessageAndCode) {
  // The texts are the Linux ones: the strerror message followed by the errno value, here ENOENT
  // (2) and below EISDIR (21).
  const Reply missing = call("read_file", R"({"path":)" + quoted((dir_ / "none.csv").string()) + "}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No such file or directory (os error 2)");

  const Reply directory = call("read_file", R"({"path":)" + quoted(dir_.string()) + "}");
  EXPECT_FALSE(directory.ok);
  EXPECT_EQ(directory.text, "Is a directory (os error 21)");
}

TEST_F(Dispatcher, WriteFileCreatesOrReplacesWithExactlyTheBytes) {
  // One row is one write: the state of the file before it, the JSON bytes sent and the content
  // expected after it.
  struct Case {
    const char* name;
    const char* before;  // null: the file does not exist
    const char* bytes;
    // A std::string and not a C string, because the all-values row expects a zero byte first; its
    // explicit length 8 matches the eight numbers sent.
    std::string after;
  } cases[] = {
      {"new.csv", nullptr, "[97,44,98,13,10]", "a,b\r\n"},
      {"longer.csv", "a much longer old content", "[120]", "x"},
      {"emptied.csv", "old", "[]", ""},
      {"created-empty.csv", nullptr, "[]", ""},
      {"all-values.csv", "", "[0,9,10,99,100,199,200,255]", std::string("\0\t\ncd\xc7\xc8\xff", 8)},
      {"spaced.csv", "", " [ 1 ,\n2\t, 3 ] ", "\1\2\3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / c.name;
    // A null pointer leaves the file absent, while an empty string creates an empty file, so both
    // creation and replacement are covered.
    if (c.before) write(c.name, c.before);
    const Reply r = writeFile(p, c.bytes);
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(slurp(p), c.after);
  }
  // Checked once after all rows, so a side file left by any of the writes would be listed here.
  EXPECT_EQ(strays({"new.csv", "longer.csv", "emptied.csv", "created-empty.csv", "all-values.csv", "spaced.csv"}),
            std::vector<std::string>{});
}

TEST_F(Dispatcher, WriteFileKeepsPermissionsAndFollowsLinksToTheRealFile) {
  const fs::path real = write("real.csv", "old");
  ::chmod(real.c_str(), 0640);
  fs::create_directory(dir_ / "links");
  // A relative link target is resolved from the folder holding the link, so "../real.csv" leads
  // from links/ back to dir_. The chain is chain.csv, links/link.csv, real.csv.
  fs::create_symlink("../real.csv", dir_ / "links" / "link.csv");
  fs::create_symlink("links/link.csv", dir_ / "chain.csv");

  // The bytes 110, 101, 119 spell "new". The write has to land in real.csv with both links still
  // links; replacing the name chain.csv itself would leave real.csv at "old".
  EXPECT_TRUE(writeFile(dir_ / "chain.csv", "[110,101,119]").ok);
  EXPECT_EQ(slurp(real), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "chain.csv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "link.csv"));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits as well as the nine permission bits, so an
  // extra bit set by the replacement would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link to a file not yet there creates that file.
  fs::create_symlink("target.csv", dir_ / "dangling.csv");
  EXPECT_TRUE(writeFile(dir_ / "dangling.csv", "[49]").ok);
  EXPECT_EQ(slurp(dir_ / "target.csv"), "1");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.csv"));
  EXPECT_EQ(strays({"real.csv", "links", "chain.csv", "dangling.csv", "target.csv"}), std::vector<std::string>{});
}

TEST_F(Dispatcher, WriteFileFailuresCarryTheSystemMessage) {
  EXPECT_EQ(writeFile(dir_ / "no-such-dir" / "a.csv", "[1]").text, "No such file or directory (os error 2)");
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(writeFile(dir_ / "sub", "[1]").text, "Is a directory (os error 21)");
  // A link that names itself can never be resolved, so following it has to end in ELOOP (40)
  // rather than run on.
  fs::create_symlink("loop.csv", dir_ / "loop.csv");
  EXPECT_EQ(writeFile(dir_ / "loop.csv", "[1]").text, "Too many levels of symbolic links (os error 40)");
}

// The write runs in a child whose file-size limit stops it part-way through:
// the reply names the failure, and the original file is untouched.
// The reply of `run` in a child process whose files may not grow beyond
// 4096 bytes, as "ok:" or "error:" and its text.
std::string replyUnderFileLimit(const std::function<Reply()>& run) {
  // The pipe carries the reply out of the child. Forking is needed because an unprivileged process
  // cannot raise a hard limit again once it is lowered, so setting it here would hamper the tests
  // that follow.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 4096. With SIGXFSZ ignored, a write beyond that returns EFBIG
    // (27) instead of killing the child, so the command under test gets to report it.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Reply r = run();
    // The limit applies to regular files and not to pipes, so the reply still gets through. The
    // child then leaves with _exit, which skips the exit handlers and the stdio buffers copied
    // from the parent.
    const std::string out = std::string(r.ok ? "ok:" : "error:") + std::string(r.text.view());
    (void)!::write(pipeFds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string reply;
  char buf[256];
  // Reads until end of file, which comes only because the parent has closed its own write end.
  // Reading before waitpid also keeps a child with a long reply from blocking on a full pipe while
  // the parent waits for it.
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives a text that matches no expected reply, so a crash is not taken
  // for a reported failure.
  return WIFEXITED(status) ? reply : "child failed";
}

TEST_F(Dispatcher, AFailedWriteLeavesTheOriginalWhole) {
  // 3000 bytes stay below the 4096 limit while the 8000 sent below exceed it, so the failure comes
  // from the new content and not from the size of the old one.
  const std::string original(3000, 'o');
  const fs::path p = write("keep.csv", original);
  std::string bytes = "[";
  for (int i = 0; i < 8000; ++i) bytes += (i ? ",120" : "120");
  bytes += "]";
  EXPECT_EQ(replyUnderFileLimit([&] { return writeFile(p, bytes); }), "error:File too large (os error 27)");
  // The old content must survive in full and the side file must be gone, although the write failed
  // after it could have stored up to 4096 bytes.
  EXPECT_EQ(slurp(p), original);
  EXPECT_EQ(strays({"keep.csv"}), std::vector<std::string>{});
}

// The bytes of a raw reply's stretch, read as the web process reads them.
std::string stretchBytes(const Reply& r) {
  // The reply must hold a stretch; callers check that first. pread takes the offset as an argument
  // and leaves the descriptor's own position alone.
  std::string out(r.stretch->length(), '\0');
  const ssize_t n = ::pread(r.stretch->fd(), out.data(), out.size(), static_cast<off_t>(r.stretch->offset()));
  return n == static_cast<ssize_t>(out.size()) ? out : "short read";
}

// The raw form our own page uses: a stretch of the file for the web process
// to read straight into the page's memory, the file's size and identity as
// the result; refusals before any byte is read.
TEST_F(Dispatcher, RawReadsGivePiecesOfOneStateOfTheFile) {
  std::string content(70000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const fs::path p = write("big.csv", content);
  // Empty bytes with the flag set ask for the raw reply form; the staged writes further down pass
  // bytes with the flag off.
  const RawTransfer rawReply{{}, true};
  auto read = [&](const std::string& more) {
    // The extra text goes inside the JSON object after the path, so it has to start with a comma.
    return dispatch("read_file", R"({"path":)" + quoted(p.string()) + more + "}", platform_, rawReply);
  };
  // A length of 0 fetches only the size and the identity; the reads after it send that identity
  // along to ask for the same state of the file.
  const Reply head = read(R"(,"offset":0,"length":0)");
  ASSERT_TRUE(head.ok) << head.text;
  ASSERT_TRUE(head.stretch);
  EXPECT_EQ(head.stretch->length(), 0u);
  const auto meta = nlohmann::json::parse(head.text.view());
  EXPECT_EQ(meta["size"], 70000);
  const std::string identity = meta["identity"];
  const std::string same = R"(,"identity":)" + quoted(identity);
  // Pieces: the start, one across the short-text size, one cut by the end.
  for (auto [offset, length] : {std::pair{0, 1}, {65000, 1000}, {69990, 100}, {70000, 5}}) {
    SCOPED_TRACE(offset);
    const Reply r = read(",\"offset\":" + std::to_string(offset) + ",\"length\":" + std::to_string(length) + same);
    ASSERT_TRUE(r.ok && r.stretch) << r.text;
    // substr clamps in the way the reply must: offset 69990 with length 100 gives the last 10
    // bytes, and offset 70000, exactly the end, gives an empty piece and no error.
    EXPECT_EQ(stretchBytes(r), std::string_view(content).substr(offset, length));
    // The descriptor is meant for another process, so it must not allow writing to the file.
    EXPECT_EQ(::fcntl(r.stretch->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  }
  // maxBytes is held against the whole file and not the piece: only 10 bytes are asked for, yet
  // 70000 is over 69999. A limit equal to the size is accepted, as the read after this one shows.
  const Reply big = read(R"(,"offset":0,"length":10,"maxBytes":69999)");
  EXPECT_FALSE(big.ok || big.stretch);
  EXPECT_EQ(big.text, "file too large: 70000 bytes");
  EXPECT_TRUE(read(R"(,"offset":0,"length":10,"maxBytes":70000)").ok);
  // Another state of the file (here: one byte longer) is refused, not mixed in.
  std::ofstream(p, std::ios::binary | std::ios::app) << 'x';
  // The file now has 70001 bytes, so the identity taken at 70000 no longer matches and the read is
  // refused, although bytes 0 to 9 are the same.
  EXPECT_EQ(read(R"(,"offset":0,"length":10)" + same).text, "the file changed while it was read");
  EXPECT_EQ(read(R"(,"offset":0,"length":10,"identity":"0:0:0:0.0")").text, "the file changed while it was read");
  EXPECT_EQ(dispatch("read_file", R"({"path":)" + quoted((dir_ / "none.csv").string()) + R"(,"offset":0,"length":1})",
                     platform_, rawReply)
                .text,
            "No such file or directory (os error 2)");
}

TEST_F(Dispatcher, StagedWritesReplaceTheFileOnlyWhenCommitted) {
  const fs::path p = write("out.csv", "old");
  auto stage = [&](const std::string& args, std::string_view bytes = {}) {
    // The piece travels beside the JSON arguments as plain bytes; begin, commit and abort leave it
    // empty.
    const RawTransfer raw{{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, false};
    return dispatch("write_file", args, platform_, raw);
  };
  // Uses EXPECT_TRUE because ASSERT macros need a function returning void, and this one returns
  // the token.
  auto begin = [&] {
    const Reply r = stage(R"({"path":)" + quoted(p.string()) + R"(,"stage":"begin"})");
    EXPECT_TRUE(r.ok) << r.text;
    return std::string(nlohmann::json::parse(r.text.view())["token"]);
  };
  auto with = [](const std::string& token, const char* what) {
    return R"({"token":")" + token + R"(","stage":")" + what + R"("})";
  };
  std::string token = begin();
  EXPECT_TRUE(stage(with(token, "piece"), "new ").ok);
  // The length 6 keeps the zero byte at the end. With the 4 bytes of "new " before it, the
  // committed file holds 10 bytes.
  EXPECT_TRUE(stage(with(token, "piece"), std::string_view("bytes\0", 6)).ok);
  EXPECT_EQ(slurp(p), "old") << "nothing changes before the commit";
  EXPECT_TRUE(stage(with(token, "commit")).ok);
  EXPECT_EQ(slurp(p), std::string("new bytes\0", 10));
  EXPECT_EQ(strays({"out.csv"}), std::vector<std::string>{});
  // A commit uses up the token, so a late piece is refused and cannot alter the finished file.
  EXPECT_EQ(stage(with(token, "piece"), "late").text, "no write under way for this token");

  // Given up: the side file goes and the target stays.
  token = begin();
  EXPECT_TRUE(stage(with(token, "piece"), "half").ok);
  EXPECT_TRUE(stage(with(token, "abort")).ok);
  EXPECT_EQ(slurp(p), std::string("new bytes\0", 10));
  EXPECT_EQ(strays({"out.csv"}), std::vector<std::string>{});
  // A missing folder is reported at begin, before the page has sent any piece.
  EXPECT_EQ(stage(R"({"path":)" + quoted((dir_ / "no-dir" / "a.csv").string()) + R"(,"stage":"begin"})").text,
            "No such file or directory (os error 2)");
}

// A reply too large for its shared block fails like any system call.
TEST_F(Dispatcher, AReplyThatCannotBeBuiltSaysWhy) {
  // Each 'x' becomes "120", so the reply needs 2 + 300000 + 99999 = 400001 characters, far over
  // the 4096 limit. The file itself is written here in the parent, where the limit does not apply.
  const fs::path p = write("large.csv", std::string(100000, 'x'));
  EXPECT_EQ(replyUnderFileLimit([&] { return call("read_file", R"({"path":)" + quoted(p.string()) + "}"); }),
            "error:File too large (os error 27)");
}

TEST_F(Dispatcher, ArgumentErrorsRunNothing) {
  // Several rows aim write_file at this existing file with bad bytes. "[1,256]" starts with a
  // valid value, so a write begun before the whole array was checked would damage the content.
  const fs::path p = write("untouched.csv", "keep");
  const std::string path = quoted(p.string());
  // args is a std::string because some rows join the temporary path into it. Rows with an empty or
  // missing argument object must give the same message, and command and key names must match
  // exactly, including case.
  struct Case {
    const char* command;
    std::string args;
    const char* error;
  } cases[] = {
      {"read_file", "{}", "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", "", "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", R"({"path":5})",
       "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"read_file", R"({"path":null})", "invalid args `path` for command `read_file`: invalid type: null, expected a string"},
      {"read_file", "[1]", "invalid args `path` for command `read_file`: the arguments are not a JSON object"},
      {"write_file", R"({"path":)" + path + "}",
       "invalid args `bytes` for command `write_file`: command write_file missing required key bytes"},
      {"write_file", R"({"bytes":[1]})",
       "invalid args `path` for command `write_file`: command write_file missing required key path"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":[1,256]})",
       "invalid args `bytes` for command `write_file`: invalid value: integer `256`, expected u8"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":[-1]})",
       "invalid args `bytes` for command `write_file`: invalid value: integer `-1`, expected u8"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":[1.5]})",
       "invalid args `bytes` for command `write_file`: invalid type: floating point `1.5`, expected u8"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":[1,"2"]})",
       "invalid args `bytes` for command `write_file`: invalid type: string \"2\", expected u8"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":"AAEC"})",
       "invalid args `bytes` for command `write_file`: invalid type: string \"AAEC\", expected a sequence"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":{"0":1}})",
       "invalid args `bytes` for command `write_file`: invalid type: map, expected a sequence"},
      {"write_file", R"({"path":)" + path + R"(,"bytes":[1,,2]})",
       "invalid args `bytes` for command `write_file`: the value is not valid JSON"},
      {"pick_save_path", "{}",
       "invalid args `defaultName` for command `pick_save_path`: command pick_save_path missing required key "
       "defaultName"},
      {"pick_save_path", R"({"default_name":"a.csv"})",
       "invalid args `defaultName` for command `pick_save_path`: command pick_save_path missing required key "
       "defaultName"},
      {"open_url", R"({"url":["https://x"]})",
       "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
      {"open_help_pdf", "{}",
       "invalid args `bytes` for command `open_help_pdf`: command open_help_pdf missing required key bytes"},
      {"open_help_pdf", R"({"bytes":[300]})",
       "invalid args `bytes` for command `open_help_pdf`: invalid value: integer `300`, expected u8"},
      {"read", "{}", "Command read not found"},
      {"Read_File", R"({"path":"x"})", "Command Read_File not found"},
      {"", "{}", "Command  not found"},
  };
  for (const auto& c : cases) {
    // Names the failing row by command and arguments, as many rows share a command.
    SCOPED_TRACE(c.command + std::string(" ") + c.args);
    const Reply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
  EXPECT_EQ(slurp(p), "keep");
  EXPECT_EQ(strays({"untouched.csv"}), std::vector<std::string>{});
  // Covers the platform side as well: no dialog was shown and nothing was launched for
  // pick_save_path, open_url or open_help_pdf.
  EXPECT_TRUE(platform_.shown.empty());
  EXPECT_TRUE(platform_.started.empty());
}

TEST_F(Dispatcher, DialogsReplyWithThePathOrNull) {
  platform_.dialogAnswer = "/home/u/データ \"1\".csv";
  EXPECT_EQ(call("pick_open_path").text, R"("/home/u/データ \"1\".csv")");
  EXPECT_EQ(call("pick_save_path", R"({"defaultName":"untitled.csv"})").text, R"("/home/u/データ \"1\".csv")");
  // An empty answer stands for a cancelled dialog, which is a successful reply with null and not
  // an error.
  platform_.dialogAnswer.reset();
  const Reply cancelled = call("pick_save_path", R"({"defaultName":"名前.csv","folder":"/home/u/表"})");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "null");
  EXPECT_EQ(call("pick_open_path", "{}").text, "null");
  // A path that is not valid UTF-8 reaches the page with U+FFFD in place.
  platform_.dialogAnswer = "/tmp/a\xff.csv";
  // The single byte 0xff turns into the three bytes EF BF BD, the UTF-8 form of U+FFFD, because
  // JSON text has to be valid UTF-8.
  EXPECT_EQ(call("pick_open_path").text, "\"/tmp/a\xef\xbf\xbd.csv\"");
  // One entry per call in order. The " in " part appears only for the call that passed a folder,
  // which shows that the folder argument is optional.
  EXPECT_EQ(platform_.shown,
            (std::vector<std::string>{"open", "save untitled.csv", "save 名前.csv in /home/u/表", "open", "open"}));
}

TEST_F(Dispatcher, TheWorkingFolderAndTheClipboardsText) {
  platform_.workingDir = "/home/u/作業";
  EXPECT_EQ(call("working_folder").text, R"("/home/u/作業")");
  // No text on the clipboard gives null, which the page can tell apart from an empty string.
  EXPECT_EQ(call("clipboard_text").text, "null");
  platform_.clipboard = "a\t\"b\"\r\n";
  EXPECT_EQ(call("clipboard_text").text, R"("a\t\"b\"\r\n")");
}

TEST_F(Dispatcher, OpenUrlHandsOnlyWebAddressesOnWhole) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b=1&c=2^3", true},
      {"http://", true},
      {"http://x/ $(touch y) \"q\" ; ls", true},
      {"HTTPS://example.com", false},
      {"Http://example.com", false},
      {"mailto:a@example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) {
    SCOPED_TRACE(url);
    // Cleared for each row, so the check sees only what this URL started.
    platform_.started.clear();
    // Built by the JSON library because one URL contains quotes, which quoted() would not escape.
    nlohmann::json args = {{"url", url}};
    const Reply r = call("open_url", args.dump());
    if (accepted) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.text, "null");
      // The address has to arrive as one unchanged string, with "$(touch y)" and the quotes still
      // in it.
      EXPECT_EQ(platform_.started, std::vector<std::string>{std::string("url ") + url});
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.text, "invalid url");
      EXPECT_TRUE(platform_.started.empty());
    }
  }
}

TEST_F(Dispatcher, LaunchFailuresReachThePage) {
  // The platform's error text becomes the failed reply as it stands, without a prefix.
  platform_.launchAnswer = "program not found";
  EXPECT_EQ(call("open_url", R"({"url":"https://x"})").text, "program not found");
  EXPECT_EQ(call("open_default_apps").text, "program not found");
  platform_.launchAnswer.reset();
  const Reply r = call("open_default_apps");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
  // The fake records a launch only when it answers without an error, so the two failed ones above
  // leave no entry.
  EXPECT_EQ(platform_.started, std::vector<std::string>{"default-apps"});
}

TEST_F(Dispatcher, HelpPdfGoesToThePrivateFolderAndIsOpened) {
  const fs::path help = fs::path(platform_.tempDir) / "quorvantile-help.pdf";
  // The second document is shorter than the first, so the file must be replaced and not merely
  // overwritten from the start: "%PDF" followed by "%P" has to leave "%P".
  for (const char* bytes : {"[37,80,68,70]", "[37,80]"}) {
    const Reply r = call("open_help_pdf", std::string(R"({"bytes":)") + bytes + "}");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
  }
  EXPECT_EQ(slurp(help), "%P");
  EXPECT_EQ(platform_.started, (std::vector<std::string>{"file " + help.string(), "file " + help.string()}));
  struct stat st {};
  ASSERT_EQ(::stat(platform_.tempDir.c_str(), &st), 0);
  // The command created this folder itself, and only its owner may enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted under the file's name is replaced, and what it names is left alone.
  const fs::path victim = write("victim.txt", "precious");
  fs::remove(help);
  fs::create_symlink(victim, help);
  EXPECT_TRUE(call("open_help_pdf", R"({"bytes":[1]})").ok);
  EXPECT_FALSE(fs::is_symlink(help));
  EXPECT_EQ(slurp(help), "\1");
  // Had the write followed the link, the byte 1 would have ended up in victim.txt.
  EXPECT_EQ(slurp(victim), "precious");
}

TEST_F(Dispatcher, HelpPdfRefusesAFolderThatIsNotPrivate) {
  // The folder's name taken by a link to a folder someone else could use.
  fs::create_directory(dir_ / "elsewhere");
  fs::create_symlink(dir_ / "elsewhere", platform_.tempDir);
  const Reply link = call("open_help_pdf", R"({"bytes":[1]})");
  EXPECT_FALSE(link.ok);
  // The link does lead to a folder, yet the reply is ENOTDIR (20): the name itself has to be a
  // folder, not a link to one.
  EXPECT_EQ(link.text, "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  // A plain file in its place: the write fails and nothing is started.
  fs::remove(platform_.tempDir);
  // "private" is the name SetUp gave to tempDir, so this plain file sits exactly where the folder
  // would be made.
  write("private", "not a folder");
  const Reply file = call("open_help_pdf", R"({"bytes":[1]})");
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.text, "Not a directory (os error 20)");
  EXPECT_TRUE(platform_.started.empty());
}

TEST_F(Dispatcher, JournalsLiveInAPrivateFolderAndNeverFollowALink) {
  const fs::path folder = fs::path(platform_.tempDir) / "journal";  // the fake platform's journal folder
  // The first append passes fresh and the second does not, so the second must add to the file: 65,
  // 66 and then 67 read back as one journal.
  EXPECT_EQ(call("journal_append", R"({"name":"k1-a.qvj","bytes":[65,66],"fresh":1})").text, "null");
  EXPECT_EQ(call("journal_append", R"({"name":"k1-a.qvj","bytes":[67]})").text, "null");
  EXPECT_EQ(call("journal_read", R"({"name":"k1-a.qvj"})").text, "[65,66,67]");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "k1-a.qvj").c_str(), &st), 0);
  // The file is limited to its owner on its own account, not only through the 0700 folder around
  // it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const Reply list = call("journal_list");
  EXPECT_NE(list.text.view().find(R"("name":"k1-a.qvj","size":3)"), std::string_view::npos) << list.text;
  // Held by the page that writes it, until that page is gone.
  EXPECT_NE(list.text.view().find(R"("live":true)"), std::string_view::npos) << list.text;
  // Drops the record of which page holds which journal, as when the page is gone. The file stays,
  // and only its live flag turns false.
  forgetJournalOwners();
  EXPECT_NE(call("journal_list").text.view().find(R"("live":false)"), std::string_view::npos);

  // Names that could reach outside the folder, or other files, are refused.
  for (const char* name : {"../x.qvj", "a/b.qvj", ".qvj", "K1.qvj", "k1.txt", "k1.qvj/"}) {
    // Besides the names with a slash, this covers an empty stem, an upper-case letter and a wrong
    // extension. The name is checked before the file is touched, so the reply is the same fixed
    // text for each.
    const Reply r = call("journal_append", std::string(R"({"name":")") + name + R"(","bytes":[1]})");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text, "invalid journal name") << name;
  }
  // A link planted under a journal's name is never written through or read.
  const fs::path victim = write("victim.txt", "precious");
  fs::create_symlink(victim, folder / "k2-b.qvj");
  EXPECT_FALSE(call("journal_append", R"({"name":"k2-b.qvj","bytes":[1]})").ok);
  EXPECT_FALSE(call("journal_read", R"({"name":"k2-b.qvj"})").ok);
  EXPECT_EQ(slurp(victim), "precious");
  // The listing leaves the link out too, so the page is not offered a journal it could not read.
  EXPECT_EQ(call("journal_list").text.view().find("k2-b"), std::string_view::npos);

  EXPECT_EQ(call("journal_remove", R"({"name":"k1-a.qvj"})").text, "null");
  EXPECT_FALSE(fs::exists(folder / "k1-a.qvj"));
  EXPECT_EQ(call("journal_remove", R"({"name":"k1-a.qvj"})").text, "null") << "a journal already gone is no error";
}

TEST_F(Dispatcher, AJournalFolderThatCannotBeWrittenSaysSo) {
  // With a plain file where the journal folder's parent should be, creating the folder fails with
  // ENOTDIR, and the append must pass that on instead of reporting success.
  write("private", "not a folder");
  const Reply r = call("journal_append", R"({"name":"k1-a.qvj","bytes":[1],"fresh":1})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace qv::host
