// The grid as a screen reader finds it in the real window: the desktop's
// accessibility bus (AT-SPI, read by a probe as an assistive technology
// does) shows a table of rows and cells with the file's texts, and as real
// keys move the active cell the focus follows it there, the cell named by
// its address and text, and the grid's status region says the same. Runs in
// its own session bus (window_tests.sh).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// The probe (a11y_probe.py) running beside the window, which keeps running
// meanwhile: it answers the probe's questions.
class Probe {
 public:
  explicit Probe(std::vector<std::string> args) {
    std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(QV_A11Y_PROBE)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr,
                                  &out_, nullptr, &error)) {
      const std::string why = error ? error->message : "cannot start the probe";
      g_clear_error(&error);
      throw std::runtime_error(why);
    }
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Probe() {
    if (!ended_) ::kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    ::close(out_);
    g_spawn_close_pid(pid_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // What it printed so far.
  const std::string& printed() {
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;) printed_.append(buf, static_cast<std::size_t>(n));
    return printed_;
  }
  // Waits until it printed `text`.
  bool waitFor(WindowDriver& w, const std::string& text, double seconds) {
    return w.spinUntil([&] { return printed().find(text) != std::string::npos; }, seconds);
  }
  // Waits for it to end; what it printed.
  std::string finish(WindowDriver& w) {
    int status = -1;
    ended_ = w.spinUntil(
        [&] {
          printed();
          return waitpid(pid_, &status, WNOHANG) == pid_;
        },
        30);
    if (!ended_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the probe failed: " + printed());
    return printed();
  }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  bool ended_ = false;
  std::string printed_;
};

// The probe's report of the program's accessibility tree (one JSON line).
std::string probeTree(WindowDriver& w) { return Probe({"tree"}).finish(w); }

// The probe's report once it holds every one of `parts`, or the last one.
std::string treeHolding(WindowDriver& w, const std::vector<std::string>& parts) {
  std::string tree;
  w.spinUntil(
      [&] {
        tree = probeTree(w);
        for (const auto& p : parts)
          if (tree.find(p) == std::string::npos) return false;
        return true;
      },
      20);
  return tree;
}

TEST(Accessibility, TheGridIsATableAndTheActiveCellIsNamedAsKeysMoveIt) {
  char tmpl[] = "/tmp/qv-a11y-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "cities.csv";
  spit(file, "都市,人口\r\n東京,14\r\n大阪,9\r\n名古屋,\r\n");
  {
    WindowDriver w({"quorvantile", file.string()});
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "cities.csv — Quorvantile"; }, 30));
    bringToFront(w);
    clickOn(w, cellSelector(1, 1));
    // The table and its rows and cells, with the texts of the file.
    const std::string tree = treeHolding(w, {R"("grids": ["表"])", R"(["table cell", "B2 14"])"});
    EXPECT_NE(tree.find(R"("grids": ["表"])"), std::string::npos) << tree;
    EXPECT_NE(tree.find(R"("rows": 4)"), std::string::npos) << tree;
    for (const char* text : {"\"都市\"", "\"人口\"", "\"東京\"", "\"14\"", "\"名古屋\""})
      EXPECT_NE(tree.find(text), std::string::npos) << text << " in " << tree;
    // Each move names the focused object and the status region after the new cell.
    const std::vector<std::pair<std::string, std::string>> moves = {
        {"Down", "B3 9"}, {"Left", "A3 大阪"}, {"Down", "A4 名古屋"}, {"Right", "B4 空白"}, {"Up", "B3 9"}, {"Up", "B2 14"}, {"Up", "B1 人口"}, {"Left", "A1 都市"}, {"ctrl+End", "B4 空白"}, {"ctrl+Home", "A1 都市"}};
    for (const auto& [key, said] : moves) {
      SCOPED_TRACE(key);
      xdotool(w, {"key", key});
      const std::string focused = R"(["table cell", ")" + said + R"("]])";
      const std::string status = R"("status": [")" + said + R"("])";
      const std::string now = treeHolding(w, {focused, status});
      EXPECT_NE(now.find(focused), std::string::npos) << now;
      EXPECT_NE(now.find(status), std::string::npos) << now;
    }
    // A screen reader hears of each move: the focus is given anew, under the new name.
    Probe heard({"listen", "20"});
    ASSERT_TRUE(heard.waitFor(w, "ready", 10));
    for (const auto& [key, said] : std::vector<std::pair<std::string, std::string>>{{"Down", "A2 東京"}, {"Right", "B2 14"}}) {
      xdotool(w, {"key", key});
      const std::string event = R"("type": "object:state-changed:focused", "role": "entry", "name": ")" + said + "\"";
      EXPECT_TRUE(heard.waitFor(w, event, 10)) << key << ": " << heard.printed();
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::host
