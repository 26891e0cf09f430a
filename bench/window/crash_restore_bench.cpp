// Work lost to a crash in the real window (under Xvfb, run by tools/bench.sh).
// A scripted session of 200 operations (typed cell texts, pastes, sorts, row
// deletes, undo) runs in a window process of its own, an operation every
// 25 ms as the grid makes them, and the process is killed with SIGKILL at a
// random moment; the program is started again on the file, the restore
// answered "はい", and the restored cells compared with what the session had
// after each operation. Twenty runs.
//   crash_restore_runs: the runs made
//   crash_restore_lost_ops: operations done more than 2 s before the kill
//     that no restore brought back, summed over the runs (goal 0); a run
//     whose restore shows none of the session's states loses them all
// Usage: qvcrashbench [runs]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "user_input.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using namespace qv::host;

namespace {

constexpr int kOps = 200;

std::string fixture() {
  std::string text = "id,name,city,n,note\r\n";
  for (int r = 1; r <= 40; ++r)
    text += std::to_string(r) + ",名前" + std::to_string(r * 7 % 40) + ",都市" + std::to_string(r % 9) + "," +
            std::to_string(r * 37 % 101) + ",x\r\n";
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int child(const fs::path& file, const fs::path& log, int killAt) {
  WindowDriver w({"quorvantile", file.string()});
  if (!w.spinUntil([&] { return windowTitle(w) == file.filename().string() + " — Quorvantile"; }, 30)) return 2;
  // Each operation is made by a call of its own, and its line written as
  // soon as the page has made it, so that the log survives the kill. The
  // generator lives in the page, so every run makes the same operations;
  // only the moment of the kill differs.
  std::ofstream out(log, std::ios::binary);
  const std::string step = R"JS(
const g = window.quorvantileGrid, d = g.source;
window.qvSession ??= { x: 20270102 >>> 0 };
const s = window.qvSession;
const rnd = (n) => { s.x = (s.x * 1103515245 + 12345) >>> 0; return (s.x >>> 8) % n; };
const k = rnd(20);
if (k < 11) d.set(1 + rnd(d.rows - 1), rnd(d.cols), "t" + i);
else if (k < 14) d.pasteTsv(1 + rnd(d.rows - 1), rnd(3), "p" + i + "\tq" + i + "\r\nr" + i + "\ts" + i + "\r\n");
else if (k < 16) d.sortRows(rnd(d.cols), { desc: rnd(2) === 1, skipRows: 1 });
else if (k < 18) { if (d.rows > 10) d.deleteRows(1 + rnd(d.rows - 1), 1); }
else d.undo();
g.refresh();
g.opts.onEdit?.();
const rows = [];
for (let r = 0; r < d.rows; r++) { const row = []; for (let c = 0; c < d.cols; c++) row.push(d.get(r, c)); rows.push(row.join("\t")); }
return rows.join("\n");
)JS";
  for (int i = 0; i < kOps; ++i) {
    const std::string cells = w.run("const i = " + std::to_string(i) + ";\n" + step);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    out << now << " " << cells << "\n";
    out.flush();
    if (i == killAt) ::kill(::getpid(), SIGKILL);
    w.spinUntil([] { return false; }, 0.025);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--child") {
    gtk_init(nullptr, nullptr);
    return child(argv[2], argv[3], std::atoi(argv[4]));
  }
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 20;
  char tmpl[] = "/tmp/qv-crashbench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  std::mt19937 rng(29);
  int lost = 0, made = 0, old = 0;
  gtk_init(nullptr, nullptr);
  for (int run = 0; run < runs; ++run) {
    const fs::path file = dir / ("s" + std::to_string(run) + ".csv"), log = dir / ("s" + std::to_string(run) + ".log");
    { std::ofstream(file, std::ios::binary) << fixture(); }
    const int killAt = 40 + static_cast<int>(rng() % (kOps - 40));
    const std::string killArg = std::to_string(killAt);
    const char* childArgv[] = {"/proc/self/exe", "--child", file.c_str(), log.c_str(), killArg.c_str(), nullptr};
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = 0;
    childArgv[0] = exe;
    int status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(childArgv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                      nullptr, &status, &error)) {
      std::fprintf(stderr, "cannot start the session: %s\n", error ? error->message : "?");
      return 1;
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      std::fprintf(stderr, "the session was not killed (status %d)\n", status);
      return 1;
    }
    // The log: "time cells" per operation, the cells as a JSON string.
    std::vector<std::pair<long long, std::string>> done;
    for (const std::string& line : lines([&] {
           std::ifstream in(log, std::ios::binary);
           std::ostringstream s;
           s << in.rdbuf();
           return s.str();
         }())) {
      const auto space = line.find(' ');
      done.emplace_back(std::stoll(line.substr(0, space)), line.substr(space + 1));
    }
    if (done.size() != std::size_t(killAt) + 1) {
      std::fprintf(stderr, "the session logged %zu operations, expected %d\n", done.size(), killAt + 1);
      return 1;
    }
    WindowDriver w({"quorvantile", file.string()});
    w.answer({true});
    w.spinUntil([&] { return windowTitle(w).rfind("● ", 0) == 0; }, 20);
    const std::string restored = w.run(R"JS(
const d = window.quorvantileGrid.source, rows = [];
for (let r = 0; r < d.rows; r++) { const row = []; for (let c = 0; c < d.cols; c++) row.push(d.get(r, c)); rows.push(row.join("\t")); }
return rows.join("\n");)JS");
    // The latest operation whose cells the restore shows.
    int back = -1;
    for (int i = static_cast<int>(done.size()) - 1; i >= 0; --i)
      if (done[i].second == restored) {
        back = i;
        break;
      }
    const long long killedAt = done.back().first;
    for (int i = 0; i < static_cast<int>(done.size()); ++i) {
      if (done[i].first >= killedAt - 2000) continue;
      ++old;
      if (i > back) ++lost;
    }
    ++made;
  }
  fs::remove_all(dir);
  // Sessions killed before anything was 2 s old would measure nothing.
  if (old < runs * 10) {
    std::fprintf(stderr, "only %d operations were older than 2 s when killed\n", old);
    return 1;
  }
  std::printf("crash_restore_runs: %d\n", made);
  std::printf("crash_restore_lost_ops: %d\n", lost);
  return 0;
}
