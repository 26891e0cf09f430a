// Where results are written: a failed write leaves the original whole, and
// -o leaves the input alone.
#include <gtest/gtest.h>

#include <csignal>

#include "tool.h"

namespace qv::cli::test {
namespace {

// The file-size limit strikes while the edit's own bytes are written, and
// while a stretch after the edit is copied from the original.
TEST(Write, AFailedWriteLeavesTheOriginalWhole) {
  const struct {
    const char* what;
    std::string original, edit;
  } cases[] = {
      {"in the edit", "a,b\n" + std::string(3000, 'o') + ",c\n", "A1=" + std::string(8000, 'x')},
      {"in a copied stretch", "a,b\n" + std::string(20000, 'o') + ",c\n", "B1=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    s.file("f.csv", c.original);
    const Result run = qv(s, {"set", "f.csv", c.edit}, [] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qv: 保存に失敗しました:\nFile too large (os error 27)\n");
    EXPECT_EQ(slurp(s / "f.csv"), c.original);
    EXPECT_EQ(listing(s.dir()), std::vector<std::string>{"f.csv"});
  }
}

TEST(Write, ToAnotherFile) {
  Scratch s;
  s.file("f.csv", "a,b\r\n");
  ASSERT_EQ(qv(s, {"set", "-o", "out.csv", "f.csv", "B1=c"}).status, 0);
  ASSERT_EQ(qv(s, {"convert", "f.csv", "--to", "utf-8", "--bom", "-o", "bom.csv"}).status, 0);
  EXPECT_EQ(slurp(s / "f.csv"), "a,b\r\n");
  EXPECT_EQ(slurp(s / "out.csv"), "a,c\r\n");
  EXPECT_EQ(slurp(s / "bom.csv"), "\xEF\xBB\xBF" "a,b\r\n");
}

}  // namespace
}  // namespace qv::cli::test
