// The atomic writer's pieces taken from another file: copied by the system
// on one file system, through a buffer across two (EXDEV), and refused
// without a trace when the source holds fewer bytes than asked for; and many
// pieces of this process's own written a great many to a call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statfs.h>

#include "io/fd.h"
#include "io/replace_file.h"
#include "tool.h"

namespace qv::cli::test {
namespace {

int writePieces(const std::string& target, int source) {
  io::ReplaceWriter writer;
  const std::string mid = "<edit>";
  if (const int code = writer.begin(target)) return code;
  if (const int code = writer.copyRange(source, 0, 3)) return code;
  if (const int code = writer.write({reinterpret_cast<const std::uint8_t*>(mid.data()), mid.size()})) return code;
  if (const int code = writer.copyRange(source, 5, 100000 - 5)) return code;
  return writer.commit();
}

TEST(CopyRange, PiecesFromAnotherFile) {
  Scratch s;
  std::string original(100000, 'a');
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>('a' + i % 26);
  const io::Fd source(::open(s.file("source.csv", original).c_str(), O_RDONLY | O_CLOEXEC));
  const std::string expected = original.substr(0, 3) + "<edit>" + original.substr(5);

  ASSERT_EQ(writePieces((s / "same.csv").string(), source.get()), 0);
  EXPECT_EQ(slurp(s / "same.csv"), expected);

  // Another file system, when the machine has a memory one.
  struct statfs here {}, shm {};
  if (::statfs(s.dir().c_str(), &here) == 0 && ::statfs("/dev/shm", &shm) == 0 && here.f_type != shm.f_type) {
    const std::string across = "/dev/shm/qv-copy-range-" + std::to_string(::getpid()) + ".csv";
    EXPECT_EQ(writePieces(across, source.get()), 0);
    EXPECT_EQ(slurp(across), expected);
    fs::remove(across);
  }

  // A source shorter than the pieces: the target keeps its bytes, nothing is left beside it.
  s.file("short.csv", "abc");
  const io::Fd shorter(::open((s / "short.csv").c_str(), O_RDONLY | O_CLOEXEC));
  s.file("kept.csv", "kept");
  EXPECT_EQ(writePieces((s / "kept.csv").string(), shorter.get()), ENODATA);
  EXPECT_EQ(slurp(s / "kept.csv"), "kept");
  EXPECT_EQ(listing(s.dir()), (std::vector<std::string>{"kept.csv", "same.csv", "short.csv", "source.csv"}));
}

// Content of a great many pieces, more than one call takes, empty ones among
// them: a new file, and a file of two names (written in place) alike.
TEST(WritePieces, ManyPiecesInOrder) {
  Scratch s;
  std::string content;
  for (std::size_t i = 0; content.size() < 200000; ++i) content += static_cast<char>('a' + i % 23);
  std::vector<std::span<const std::uint8_t>> pieces;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  for (std::size_t at = 0, i = 0; at < content.size(); ++i) {
    const std::size_t n = std::min(i % 97, content.size() - at);
    pieces.push_back({bytes + at, n});
    at += n;
  }
  ASSERT_GT(pieces.size(), std::size_t{3000});

  s.file("linked.csv", "old");
  fs::create_hard_link(s / "linked.csv", s / "other name.csv");
  for (const char* name : {"new.csv", "linked.csv"}) {
    io::ReplaceWriter writer;
    ASSERT_EQ(writer.begin((s / name).string()), 0);
    ASSERT_EQ(writer.writePieces(pieces), 0);
    ASSERT_EQ(writer.commit(), 0);
    EXPECT_EQ(slurp(s / name), content) << name;
  }
  EXPECT_EQ(slurp(s / "other name.csv"), content);
  EXPECT_EQ(listing(s.dir()), (std::vector<std::string>{"linked.csv", "new.csv", "other name.csv"}));
}

}  // namespace
}  // namespace qv::cli::test
