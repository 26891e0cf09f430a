#pragma once
// Running the built qv as a user does, in a fresh directory of its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace qv::cli::test {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out, err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A private directory, removed with everything in it at the end of a test.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "qv-cli-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  ~Scratch() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  fs::path file(const std::string& name, const std::string& bytes) const {
    spit(dir_ / name, bytes);
    return dir_ / name;
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

// Runs `program` with `args` in `cwd`, standard output and error captured;
// `inChild` runs in the child just before it starts the program.
inline Result runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                      const std::function<void()>& inChild = {}) {
  const fs::path outPath = cwd / ".qv-test-out", errPath = cwd / ".qv-test-err";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (inChild) inChild();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Result run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}

inline Result qv(const Scratch& s, const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
  return runProgram(QV_TOOL, args, s.dir(), inChild);
}

// The names in a directory, its scratch files of the test runner excepted.
inline std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::cli::test
