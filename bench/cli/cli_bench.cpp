// The command-line tool against the plain tools a user would compare it with,
// each run as a process on the same files, best of several rounds:
//   cli_set_1gb_vs_cp       qv set of one cell of a 1 GB file (read, detect,
//                           index, the unchanged stretches copied by the
//                           system beside the target, read back and
//                           verified, flush to disk, rename) against cp of
//                           the same file
//   cli_set_1gb_vs_cp_sync  the same against cp followed by flushing the
//                           copy to disk (sync FILE), which qv's write includes
//   cli_diff_100mb_vs_cmp   qv diff of two 100 MB files differing in 1,000
//                           cells against cmp -l of the same pair
//   cli_set_peak_per_byte   the most memory qv set held, per byte of the file
// Output goes to a file: GNU cmp stops at the first difference when it sees
// its output is /dev/null.
// Usage: qvclibench QV [DIR [set|diff]]; the files go to DIR (default /tmp)
// and are removed.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

long lastPeakKb = 0;
std::string outputFile = "/dev/null";

// Runs a program with its output going to `outputFile`; the exit status.
int run(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  lastPeakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(int status, const char* what) {
  if (status != 0) {
    std::fprintf(stderr, "%s failed (%d)\n", what, status);
    std::exit(1);
  }
}

// Rows like those of a master-data file: a number, Japanese text, a quoted
// field with a comma, a decimal, ASCII. Row i differs from its neighbours.
std::string rows(std::size_t from, std::size_t count) {
  std::string out;
  char line[160];
  for (std::size_t i = from; i < from + count; ++i) {
    const int n = std::snprintf(line, sizeof line, "%zu,東京都千代田区,\"quoted, field\",%zu.%02zu,abcdefghij,xyz\r\n", i,
                                (i * 7919) % 100000, i % 100);
    out.append(line, std::size_t(n));
  }
  return out;
}

// A file of about `size` bytes; with `changed`, `changed` rows spread through
// it have another value in their fourth field (same length).
void writeFile(const fs::path& path, std::size_t size, std::size_t changed = 0) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string sample = rows(0, 1000);
  const std::size_t perRow = sample.size() / 1000, total = size / perRow, block = 10000;
  const std::size_t every = changed ? total / changed : 0;
  for (std::size_t at = 0; at < total; at += block) {
    std::string chunk = rows(at, std::min(block, total - at));
    if (every) {
      // The fourth field's first digit, moved on by one.
      std::size_t pos = 0;
      for (std::size_t r = at; r < at + block && r < total; ++r) {
        const std::size_t next = chunk.find('\n', pos) + 1;
        if (r % every == every / 2) {
          const std::size_t q = chunk.find("\",", pos) + 2;
          chunk[q] = chunk[q] == '9' ? '0' : char(chunk[q] + 1);
        }
        pos = next;
      }
    }
    out << chunk;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qvclibench QV [DIR]\n");
    return 2;
  }
  const std::string qv = argv[1];
  const fs::path dir = fs::path(argc > 2 ? argv[2] : "/tmp") / ("qvclibench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string big = (dir / "big.csv").string(), copy = (dir / "copy.csv").string();
  const std::string a = (dir / "a.csv").string(), b = (dir / "b.csv").string();

  const std::string only = argc > 3 ? argv[3] : "";
  outputFile = (dir / "output").string();

  if (only.empty() || only == "set") {
  writeFile(big, std::size_t(1) << 30);
  must(run({"sync"}), "sync");
  // Rounds take turns, so that each side meets the machine's moods alike.
  double cp = 1e300, cpSync = 1e300, set = 1e300;
  long peakKb = 0;
  for (int round = 1; round <= 3; ++round) {
    cp = std::min(cp, qv::bench::bestSeconds([&] { must(run({"cp", big, copy}), "cp"); }, 1));
    cpSync = std::min(cpSync, qv::bench::bestSeconds([&] {
      must(run({"cp", big, copy}), "cp");
      must(run({"sync", copy}), "sync");
    }, 1));
    fs::remove(copy);
    // Another text each round, so that every round writes.
    set = std::min(set, qv::bench::bestSeconds([&] {
      must(run({qv, "set", big, "B2=値" + std::to_string(round)}), "qv set");
    }, 1));
    peakKb = std::max(peakKb, lastPeakKb);
  }
  qv::bench::report("cli_set_1gb_vs_cp", set / cp);
  qv::bench::report("cli_set_1gb_vs_cp_sync", set / cpSync);
  qv::bench::report("cli_set_peak_per_byte", double(peakKb) * 1024 / double(fs::file_size(big)));
  fs::remove(big);
  }

  if (only.empty() || only == "diff") {
  writeFile(a, std::size_t(100) << 20);
  writeFile(b, std::size_t(100) << 20, 1000);
  double cmp = 1e300, diff = 1e300;
  for (int round = 0; round < 5; ++round) {
    cmp = std::min(cmp, qv::bench::bestSeconds([&] { run({"cmp", "-l", a, b}); }, 1));
    diff = std::min(diff, qv::bench::bestSeconds([&] { must(run({qv, "diff", a, b}), "qv diff"); }, 1));
  }
  qv::bench::report("cli_diff_100mb_vs_cmp", diff / cmp);
  }
  fs::remove_all(dir);
  return 0;
}
