#pragma once
// What the real-window benchmarks measure besides the window: how long `cp`
// of a file takes (the baseline of an open), and the peak memory of all the
// benchmark's processes together (the window's and the web view's own).
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds of `cp from to`.
inline double runCp(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto t = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("cp failed");
  return since(t);
}

// A process and all its descendants, from /proc/*/stat, with each one's
// command name (/proc/PID/comm).
struct Proc {
  pid_t pid;
  std::string name;
};

inline std::vector<Proc> processTree(pid_t root) {
  struct Entry {
    pid_t pid, ppid;
    std::string name;
  };
  std::vector<Entry> all;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
      const auto open = line.find('('), close = line.rfind(')');
      char state = 0;
      int ppid = 0;
      if (open != std::string::npos && close != std::string::npos && close > open &&
          std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
        all.push_back({pid, ppid, line.substr(open + 1, close - open - 1)});
    }
    ::closedir(d);
  }
  std::vector<Proc> tree{{root, ""}};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const Entry& e : all)
      if (e.ppid == tree[i].pid) tree.push_back({e.pid, e.name});
  return tree;
}

// The proportional set size of the processes, in bytes.
inline std::uint64_t pssOf(const std::vector<Proc>& procs) {
  std::uint64_t total = 0;
  for (const Proc& p : procs) {
    std::ifstream rollup("/proc/" + std::to_string(p.pid) + "/smaps_rollup");
    std::string key;
    std::uint64_t kb = 0;
    while (rollup >> key) {
      if (key == "Pss:") {
        rollup >> kb;
        total += kb * 1024;
        break;
      }
      rollup.ignore(1 << 12, '\n');
    }
  }
  return total;
}

// The web view's process that runs the page (the kernel cuts names at 15
// characters: "WebKitWebProces").
inline bool isWebProcess(const Proc& p) { return p.name.starts_with("WebKitWebProces"); }

// Samples the peak of this process and its descendants while it lives
// (proportional set size, so that blocks shared between them count once),
// every 200 ms, finding the processes anew each time: the web view starts
// its own, and a run that looked only now and then could miss the one that
// holds the page's memory. Reading a large process's memory map takes time
// of its own, so not more often: the peaks of a save last seconds. A peak
// measured without ever seeing the web process cannot be the program's:
// peak() then throws.
class PeakMemory {
 public:
  PeakMemory() : thread_([this] {
      while (!stop_) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }) {}
  ~PeakMemory() {
    stop_ = true;
    thread_.join();
  }
  // The peak so far, after one more sample (the processes still live).
  std::uint64_t peak() {
    sample();
    if (!sawWebProcess_)
      throw std::runtime_error("the memory sampler never saw the web view's process: the peak would be only ours");
    return peak_;
  }

 private:
  void sample() {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Proc> tree = processTree(::getpid());
    for (const Proc& p : tree)
      if (isWebProcess(p)) sawWebProcess_ = true;
    peak_ = std::max(peak_.load(), pssOf(tree));
  }

  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> sawWebProcess_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

}  // namespace qv::bench
