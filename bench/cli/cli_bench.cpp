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
//   cli_diff_aligned_400k_rows_vs_daff
//                           qv diff of a 400,000-row file against itself with
//                           10 rows inserted and 1,000 cells changed, against
//                           the npm package daff (a table diff that pairs rows
//                           too; node_modules/daff) on the same pair; both
//                           counts of reported changes are printed and must
//                           agree
//   cli_diff_aligned_100mb_vs_cmp
//                           qv diff of two 100 MB files differing in 1,000
//                           cells and 10 inserted rows, against cmp -l (the
//                           rows go in the last hundredth of the file, or
//                           cmp would list most bytes after them)
//   cli_merge3_100mb_vs_cp  qv merge3 of a 100 MB file whose two branches
//                           each edited 1,000 cells (-o, a new file) against
//                           cp of the file; the result must differ from the
//                           base in exactly the 2,000 edited bytes
//   cli_merge3_100mb_vs_cp_sync
//                           the same against cp followed by flushing the copy
//                           to disk, which the merge's atomic write includes
// Output goes to a file: GNU cmp stops at the first difference when it sees
// its output is /dev/null.
// Usage: qvclibench QV [DIR [set|diff|aligned|merge3]]; the files go to DIR (default /tmp)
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

// Runs a program with its output going to `outputFile` (and its errors
// nowhere, with `quiet`); the exit status.
int run(std::vector<std::string> args, bool quiet = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

// A file of `total` rows: rows r with r % every == phase (every > 0) have
// their fourth field's first digit moved on, and a row of another numbering
// goes in front of each row listed in `before`.
void writeEdited(const fs::path& path, std::size_t total, std::size_t every, std::size_t phase,
                 const std::vector<std::size_t>& before = {}) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  std::size_t next = 0;
  for (std::size_t r = 0; r < total; ++r) {
    while (next < before.size() && before[next] == r) chunk += rows(900000000 + next++, 1);
    std::string line = rows(r, 1);
    if (every && r % every == phase) {
      const std::size_t q = line.find("\",") + 2;
      line[q] = line[q] == '9' ? '0' : char(line[q] + 1);
    }
    chunk += line;
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
}

std::size_t rowsIn(std::size_t bytes) { return bytes / rows(0, 1000).size() * 1000; }

// Lines of a file for which `counts` holds.
template <class F>
std::size_t countLines(const std::string& path, F counts) {
  std::ifstream in(path, std::ios::binary);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += counts(line);
  return n;
}

// A change line of qv diff: a cell ("B3: …", "B3→B4: …") or a row ("+12行目: …").
bool qvChange(const std::string& line) {
  if (line.starts_with("--- ") || line.starts_with("+++ ")) return false;
  return !line.empty() && (line[0] == '+' || line[0] == '-' || (line[0] >= 'A' && line[0] <= 'Z'));
}

// A change row of daff's table: "->" an updated row, "+++" inserted, "---" deleted.
bool daffChange(const std::string& line) {
  return line.starts_with("->,") || line.starts_with("+++,") || line.starts_with("---,");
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
  if (only.empty() || only == "aligned") {
    const std::string daff = "node_modules/daff/bin/daff.js";
    if (!fs::exists(daff)) {
      std::fprintf(stderr, "%s is missing: run npm ci in the repository\n", daff.c_str());
      return 1;
    }
    const std::size_t total = 400000;
    std::vector<std::size_t> before;
    for (std::size_t i = 0; i < 10; ++i) before.push_back(17 + i * (total / 10));
    writeEdited(a, total, 0, 0);
    writeEdited(b, total, total / 1000, 211, before);
    double qvTime = 1e300, daffTime = 1e300;
    std::size_t qvCount = 0, daffCount = 0;
    for (int round = 0; round < 2; ++round) {
      daffTime = std::min(daffTime, qv::bench::bestSeconds([&] {
        must(run({"node", daff, "diff", "--context", "0", a, b}), "daff");
      }, 1));
      daffCount = countLines(outputFile, daffChange);
      qvTime = std::min(qvTime, qv::bench::bestSeconds([&] { must(run({qv, "diff", a, b}), "qv diff"); }, 3));
      qvCount = countLines(outputFile, qvChange);
    }
    std::printf("cli_diff_aligned_400k_changes_qv: %zu\ncli_diff_aligned_400k_changes_daff: %zu\n", qvCount, daffCount);
    if (qvCount != daffCount || qvCount != 1010) {
      std::fprintf(stderr, "the two diffs report different changes (1,010 were made)\n");
      return 1;
    }
    qv::bench::report("cli_diff_aligned_400k_rows_vs_daff", qvTime / daffTime);

    const std::size_t big = rowsIn(std::size_t(100) << 20);
    before.clear();
    for (std::size_t i = 0; i < 10; ++i) before.push_back(big - big / 100 + i * (big / 1000));
    writeEdited(a, big, 0, 0);
    writeEdited(b, big, big / 1000, 7, before);
    must(run({"sync"}), "sync");
    double cmp = 1e300, diff = 1e300;
    for (int round = 0; round < 5; ++round) {
      // cmp says where the shorter file ends; that is not the figure's concern.
      cmp = std::min(cmp, qv::bench::bestSeconds([&] { run({"cmp", "-l", a, b}, true); }, 1));
      diff = std::min(diff, qv::bench::bestSeconds([&] { must(run({qv, "diff", a, b}), "qv diff"); }, 1));
    }
    if (const std::size_t n = countLines(outputFile, qvChange); n != 1010) {
      std::fprintf(stderr, "qv diff reported %zu changes of the 1,010 made\n", n);
      return 1;
    }
    qv::bench::report("cli_diff_aligned_100mb_vs_cmp", diff / cmp);
    fs::remove(a);
    fs::remove(b);
  }

  if (only.empty() || only == "merge3") {
    const std::string base = (dir / "base.csv").string(), merged = (dir / "merged.csv").string();
    const std::size_t total = rowsIn(std::size_t(100) << 20);
    writeEdited(base, total, 0, 0);
    writeEdited(a, total, total / 1000, 3);
    writeEdited(b, total, total / 1000, 500);
    // The files on disk first, so that the merge's flush does not wait behind them.
    must(run({"sync"}), "sync");
    double cp = 1e300, cpSync = 1e300, merge = 1e300;
    for (int round = 0; round < 5; ++round) {
      cp = std::min(cp, qv::bench::bestSeconds([&] { must(run({"cp", base, copy}), "cp"); }, 1));
      cpSync = std::min(cpSync, qv::bench::bestSeconds([&] {
        must(run({"cp", base, copy}), "cp");
        must(run({"sync", copy}), "sync");
      }, 1));
      merge = std::min(merge, qv::bench::bestSeconds([&] {
        must(run({qv, "merge3", base, a, b, "-o", merged}), "qv merge3");
      }, 1));
    }
    run({"cmp", "-l", base, merged});
    if (const std::size_t n = countLines(outputFile, [](const std::string&) { return true; }); n != 2000) {
      std::fprintf(stderr, "the merged file differs from the base in %zu bytes, not the 2,000 edited\n", n);
      return 1;
    }
    qv::bench::report("cli_merge3_100mb_vs_cp", merge / cp);
    qv::bench::report("cli_merge3_100mb_vs_cp_sync", merge / cpSync);
  }
  fs::remove_all(dir);
  return 0;
}
