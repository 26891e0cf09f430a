#pragma once
// What the real-window benchmarks measure besides the window: how long `cp`
// of a file takes (the baseline of an open), and the peak memory of all the
// benchmark's processes together (the window's and the web view's own).
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A process and all its descendants, from /proc/*/stat.
inline std::vector<pid_t> processTree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      char state = 0;
      int ppid = 0;
      if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
        parents.emplace_back(pid, ppid);
    }
    ::closedir(d);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, ppid] : parents)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

// The proportional set size of the processes, in bytes.
inline std::uint64_t pssOf(const std::vector<pid_t>& pids) {
  std::uint64_t total = 0;
  for (pid_t pid : pids) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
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

// Samples the peak of this process and its descendants while it lives
// (proportional set size, so that blocks shared between them count once):
// the processes every 200 ms, which processes there are every two seconds
// (the web view starts its own). Reading a large process's memory map takes
// time of its own, so not more often: the peaks of a save last seconds.
class PeakMemory {
 public:
  PeakMemory() : thread_([this] {
      std::vector<pid_t> tree;
      for (int tick = 0; !stop_; ++tick) {
        if (tick % 10 == 0) tree = processTree(::getpid());
        const std::uint64_t now = pssOf(tree);
        if (now > peak_) peak_ = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }) {}
  ~PeakMemory() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t peak() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

}  // namespace qv::bench
