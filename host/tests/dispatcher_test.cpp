#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "commands/dispatcher.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

class FakePlatform : public Platform {
 public:
  std::vector<std::string> args{"/usr/bin/quorvantile"};
  std::vector<std::string> commandLine() const override { return args; }
};

class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-dispatch-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  Reply call(std::string_view command, std::string_view args = {}) { return dispatch(command, args, platform_); }

  fs::path dir_;
  FakePlatform platform_;
};

TEST_F(Dispatcher, ArgvIsTheWholeCommandLine) {
  EXPECT_EQ(call("argv").text, R"(["/usr/bin/quorvantile"])");
  platform_.args = {"prog", "--flag", "データ.csv", "a\"b"};
  const Reply r = call("argv");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, R"(["prog","--flag","データ.csv","a\"b"])");
}

TEST_F(Dispatcher, ReadFileRepliesWithByteValues) {
  const fs::path p = write("a.csv", std::string("a,\xff\r\n\0", 6));
  const Reply r = call("read_file", R"({"path":")" + p.string() + R"("})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[97,44,255,13,10,0]");

  const fs::path empty = write("empty.csv", "");
  EXPECT_EQ(call("read_file", R"({"path":")" + empty.string() + R"("})").text, "[]");
}

TEST_F(Dispatcher, ReadFileResolvesRelativePathsAgainstTheWorkingDirectory) {
  write("rel.csv", "x");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const Reply r = call("read_file", R"({"path":"rel.csv"})");
  fs::current_path(before);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "[120]");
}

TEST_F(Dispatcher, ReadFileErrorsCarryTheSystemMessageAndCode) {
  const Reply missing = call("read_file", R"({"path":")" + (dir_ / "none.csv").string() + R"("})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No such file or directory (os error 2)");

  const Reply directory = call("read_file", R"({"path":")" + dir_.string() + R"("})");
  EXPECT_FALSE(directory.ok);
  EXPECT_EQ(directory.text, "Is a directory (os error 21)");
}

TEST_F(Dispatcher, ArgumentAndNameErrors) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"read_file", "{}",
       "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", "",
       "invalid args `path` for command `read_file`: command read_file missing required key path"},
      {"read_file", R"({"path":5})",
       "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"read", "{}", "Command read not found"},
      {"Read_File", R"({"path":"x"})", "Command Read_File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.args);
    const Reply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
}

}  // namespace
}  // namespace qv::host
