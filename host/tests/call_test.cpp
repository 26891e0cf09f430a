// The window's side of a page call: only a call with this run's secret,
// while the view shows the app's own page, runs; and the shared blocks the
// calls and replies travel in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "bridge/call.h"
#include "bridge/shared_memory.h"
#include "commands/byte_json.h"
#include "fake_platform.h"
#include "file_contents.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

TEST(Call, OnlyTheRunsSecretOnTheAppsOwnPageRuns) {
  char tmpl[] = "/tmp/qv-call-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string target = (dir / "a.csv").string();
  const std::string secret = newSecret();
  std::string guessed = secret;  // right but for the last digit
  guessed.back() = guessed.back() == '0' ? '1' : '0';
  const std::string call = "write_file\n{\"path\":\"" + target + "\",\"bytes\":[49]}";
  struct Case {
    std::string message;
    const char* uri;
  };
  const Case refused[] = {
      {"\n" + call, "quorvantile://app/index.html"},                                     // no secret
      {guessed + "\n" + call, "quorvantile://app/index.html"},
      {secret + "0\n" + call, "quorvantile://app/index.html"},                           // longer
      {secret.substr(1) + "\n" + call, "quorvantile://app/index.html"},                  // shorter
      {secret, "quorvantile://app/index.html"},                                          // no line feed at all
      {secret + "\n" + call, "http://127.0.0.1:9/"},                                     // another page in the view
      {secret + "\n" + call, "quorvantile://application/"},                              // a look-alike origin
      {secret + "\n" + call, "about:blank"},
      {secret + "\n" + call, nullptr},
  };
  FakePlatform platform;
  for (const Case& c : refused) {
    const Reply r = answerCall(secret, c.uri, c.message, platform);
    EXPECT_FALSE(r.ok) << c.message << " on " << (c.uri ? c.uri : "(none)");
    EXPECT_EQ(r.text, "call refused: not from the application's page");
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_FALSE(answerCall("", "quorvantile://app/index.html", "\n" + call, platform).ok);  // no secret set

  const Reply r = answerCall(secret, "quorvantile://app/index.html", secret + "\n" + call, platform);
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(slurp(target), "1");
  fs::remove_all(dir);
}

TEST(Call, SecretsAreFreshAndLong) {
  const std::string a = newSecret(), b = newSecret();
  EXPECT_EQ(a.size(), 48u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

std::string readBlock(SealedBlock& block) { return std::string(block.view()); }

TEST(SharedMemory, ASealedReplyArrivesWithItsMarkAndGrowsAsWritten) {
  SharedText text = SharedText::withCapacity(4);
  std::string expected;
  // Past the first capacity several times, as text written in pieces does.
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    const std::size_t at = text.size();
    text.resize(at + piece.size());
    std::memcpy(text.data() + at, piece.data(), piece.size());
    expected += piece;
  }
  EXPECT_EQ(text, expected);
  const int fd = text.seal('1');
  ASSERT_GE(fd, 0);
  EXPECT_EQ(text.view(), "");
  // The receiver cannot be cut short or changed under: every seal is set.
  EXPECT_NE(::ftruncate(fd, 1), 0);
  EXPECT_EQ(::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  auto block = SealedBlock::map(fd);
  ASSERT_TRUE(block);
  EXPECT_EQ(readBlock(*block), "1" + expected);
}

TEST(SharedMemory, OnlySealedBlocksAreAccepted) {
  const std::uint8_t call[] = {'a', '\n', 'b'};
  const std::span<const std::uint8_t> pieces[] = {{call, 2}, {call + 2, 1}};
  const int sealed = sealedCopy(pieces);
  ASSERT_GE(sealed, 0);
  auto block = SealedBlock::map(sealed);
  ASSERT_TRUE(block);
  EXPECT_EQ(readBlock(*block), "a\nb");

  // A block the sender could still shrink, grow or write, an empty one, and
  // a plain file are refused.
  for (int seals : {0, F_SEAL_GROW | F_SEAL_WRITE, F_SEAL_SHRINK | F_SEAL_WRITE, F_SEAL_SHRINK | F_SEAL_GROW}) {
    const int fd = ::memfd_create("t", MFD_ALLOW_SEALING);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    if (seals) ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
    EXPECT_FALSE(SealedBlock::map(fd)) << seals;
  }
  const int empty = ::memfd_create("t", MFD_ALLOW_SEALING);
  ASSERT_EQ(::fcntl(empty, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  EXPECT_FALSE(SealedBlock::map(empty));
  EXPECT_FALSE(SealedBlock::map(::open("/etc/hostname", O_RDONLY | O_CLOEXEC)));
}

// The reply of read_file is written as the file's pieces arrive; whatever
// the pieces, the text is the one bytesToJsonArray gives for the whole.
TEST(SharedMemory, AJsonArrayWrittenInPiecesIsTheWholeArraysText) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 3 * 256 + 7; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37));
  const std::string whole = bytesToJsonArray(bytes);
  for (std::size_t expected : {std::size_t{0}, std::size_t{1}, bytes.size()}) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{255}, bytes.size()}) {
      JsonArrayWriter writer(expected);
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        writer.append(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
      EXPECT_EQ(writer.finish(), whole) << expected << " expected, pieces of " << piece;
    }
  }
  EXPECT_EQ(JsonArrayWriter(0).finish(), "[]");
  EXPECT_EQ(JsonArrayWriter(100).finish(), "[]");
}

// What the web process accepts as the text of a byte-array reply: exactly
// the form the host writes, every value round trip, and nothing else.
TEST(SharedMemory, OnlyTheExactJsonArrayFormIsReadBack) {
  std::vector<std::uint8_t> all(256);
  for (int v = 0; v < 256; ++v) all[v] = static_cast<std::uint8_t>(v);
  for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0}, all}) {
    const std::string text = bytesToJsonArray(bytes);
    const auto count = exactJsonArrayLength(text);
    ASSERT_TRUE(count) << text;
    std::vector<std::uint8_t> back(*count);
    EXPECT_TRUE(readExactJsonArray(text, back.data(), back.size()));
    EXPECT_EQ(back, bytes);
  }
  for (const char* bad : {"", "[", "]", "[,]", "[1,]", "[,1]", "[1,,2]", "[01]", "[00]", "[256]", "[1000]", "[1 ]",
                          "[ 1]", "[1, 2]", "[-1]", "[1.0]", "[1e2]", "[a]", "[1]x", "{1}", "[\"1\"]"}) {
    const auto count = exactJsonArrayLength(bad);
    std::vector<std::uint8_t> out(count ? *count : 0);
    EXPECT_FALSE(count && readExactJsonArray(bad, out.data(), out.size())) << bad;
  }
}

}  // namespace
}  // namespace qv::host
