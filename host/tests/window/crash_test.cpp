// Unsaved work outlives a crash, in the real window under Xvfb: the
// window's process killed with SIGKILL mid-session, then started again on
// the file; the web view's process alone killed while the window stays; and
// a journal whose file another program rewrote meanwhile, which must leave
// that file alone. The sessions that are killed run in a process of their
// own (this program again, running CrashSession.Child).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

const std::string kRestore = "前回保存されなかった編集があります（20件、";
const std::string kChanged = "ファイルはその後ほかのプログラムによって変更されています";

// Twelve rows of three fields: the edits go into A2:B11.
std::string fixture() {
  std::string text = "key,a,b\r\n";
  for (int i = 1; i <= 11; ++i) text += "k" + std::to_string(i) + ",\"x" + std::to_string(i) + "\",y\r\n";
  return text;
}

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

void twentyEdits(WindowDriver& w) {
  for (int i = 0; i < 20; ++i) typeInto(w, 1 + i % 10, 1 + i / 10, "v" + std::to_string(i));
}

fs::path journalDir() { return fs::path(g_get_user_state_dir()) / "app.quorvantile.Quorvantile"; }

std::vector<fs::path> journals() {
  std::vector<fs::path> out;
  if (!fs::exists(journalDir())) return out;
  for (const auto& e : fs::directory_iterator(journalDir()))
    if (e.path().extension() == ".qvj") out.push_back(e.path());
  return out;
}

bool anyDialogStartsWith(WindowDriver& w, const std::string& prefix) {
  for (const std::string& d : w.dialogs())
    if (d.rfind(prefix, 0) == 0 || d.find(prefix) != std::string::npos) return true;
  return false;
}

// Runs CrashSession.Child in a process of its own on `file`; its wait status.
int runSession(const fs::path& file, const std::string& mode) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = 0;
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "QV_CRASH_FILE", file.c_str(), TRUE);
  env = g_environ_setenv(env, "QV_CRASH_MODE", mode.c_str(), TRUE);
  const char* argv[] = {exe, "--gtest_filter=CrashSession.Child", nullptr};
  int status = -1;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                    &status, &error)) {
    g_clear_error(&error);
    status = -1;
  }
  g_strfreev(env);
  return status;
}

// The session of another process: twenty edits, then (mode "kill") the
// process kills itself with SIGKILL once the journal had its second, or
// (mode "save") it saves with Ctrl+S.
TEST(CrashSession, Child) {
  const char* file = std::getenv("QV_CRASH_FILE");
  const char* mode = std::getenv("QV_CRASH_MODE");
  if (!file || !mode) GTEST_SKIP() << "run by the crash tests";
  const fs::path path(file);
  WindowDriver w({"quorvantile", path.string()});
  const std::string title = path.filename().string() + " — Quorvantile";
  ASSERT_TRUE(waitForTitle(w, title));
  twentyEdits(w);
  if (std::string(mode) == "save") {
    xdotool(w, {"key", "ctrl+s"});
    ASSERT_TRUE(waitForTitle(w, title));
    ASSERT_TRUE(w.spinUntil([] { return journals().empty(); }, 10)) << "a save removes the journal";
    return;
  }
  w.spinUntil([] { return false; }, 1.5);
  ::kill(::getpid(), SIGKILL);
}

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-crash-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::remove_all(journalDir());
    static const std::string reference = [&] {
      spit(dir_ / "ref.csv", fixture());
      return WIFEXITED(runSession(dir_ / "ref.csv", "save")) ? slurp(dir_ / "ref.csv") : std::string();
    }();
    saved_ = reference;
    ASSERT_NE(saved_, fixture());
    ASSERT_NE(saved_, "");
    fs::remove(dir_ / "ref.csv");
    ASSERT_TRUE(journals().empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // After "はい" the document is the one before the crash; Ctrl+S saves it.
  void restoreAndSave(WindowDriver& w, const fs::path& file) {
    const std::string title = file.filename().string() + " — Quorvantile";
    ASSERT_TRUE(w.spinUntil([&] { return anyDialogStartsWith(w, kRestore); }, 30));
    ASSERT_TRUE(waitForTitle(w, "● " + title));
    EXPECT_EQ(slurp(file), fixture()) << "nothing is written before the save";
    EXPECT_EQ(w.run("return document.getElementById('edits').textContent;"), "\"編集: 20セル\"");
    bringToFront(w);
    xdotool(w, {"key", "ctrl+s"});
    ASSERT_TRUE(waitForTitle(w, title));
    EXPECT_EQ(slurp(file), saved_);
    EXPECT_TRUE(w.spinUntil([] { return journals().empty(); }, 10)) << "a save removes the journal";
  }

  fs::path dir_;
  std::string saved_;  // the file after the same edits saved without a crash
};

TEST_F(Crash, KilledWindowRestoresOnRestart) {
  const fs::path file = dir_ / "a.csv";
  spit(file, fixture());
  const int status = runSession(file, "kill");
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(journals().size(), 1u);
  EXPECT_EQ(fs::status(journalDir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(journals()[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Answered from the start: the question may come before the page is ready.
  WindowDriver w({"quorvantile", file.string()}, {true});
  restoreAndSave(w, file);
}

// The children of this process whose name is the web view's process.
std::vector<pid_t> webProcesses() {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    const pid_t parent = std::atoi(line.c_str() + close + 4);
    if (parent == ::getpid() && name.rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
  }
  if (d) ::closedir(d);
  return out;
}

TEST_F(Crash, KilledWebProcessKeepsTheWindowAndRestores) {
  const fs::path file = dir_ / "b.csv";
  spit(file, fixture());
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "b.csv — Quorvantile"));
  twentyEdits(w);
  w.spinUntil([] { return false; }, 1.5);
  const std::vector<pid_t> web = webProcesses();
  ASSERT_FALSE(web.empty());
  w.answer({true});
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  ASSERT_TRUE(w.spinUntil([&] { return anyDialogStartsWith(w, "表示のプロセスが"); }, 30));
  ASSERT_NE(w.window(), nullptr);
  restoreAndSave(w, file);
}

TEST_F(Crash, JournalOfARewrittenFileOpensAsANewDocument) {
  const fs::path file = dir_ / "c.csv";
  spit(file, fixture());
  const int status = runSession(file, "kill");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // Another program writes the file anew before the window starts again.
  ASSERT_TRUE(fs::exists(journalDir() / (journals().at(0).stem().string() + ".qvb"))) << "the file's copy is kept";
  const std::string other = "rewritten,by,another\r\nprogram,1,2\r\n";
  spit(file, other);
  // Answered from the start: the question may come before the page is ready.
  WindowDriver w({"quorvantile", file.string()}, {true});
  ASSERT_TRUE(w.spinUntil([&] { return anyDialogStartsWith(w, kChanged); }, 30));
  ASSERT_TRUE(waitForTitle(w, "● c（復元）.csv — Quorvantile"));
  EXPECT_EQ(w.run("return document.getElementById('edits').textContent;"), "\"編集: 20セル\"");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(2, 1) + "').textContent;"), "\"v1\"");
  EXPECT_FALSE(anyDialogStartsWith(w, "復元しますか？")) << "nothing is restored over the changed file";
  w.spinUntil([] { return false; }, 1);
  EXPECT_EQ(slurp(file), other);
  EXPECT_EQ(journals().size(), 1u) << "the journal stays until the file is saved";
}

TEST_F(Crash, ClosingAfterTheQuestionRemovesTheJournal) {
  const fs::path file = dir_ / "d.csv";
  spit(file, fixture());
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "d.csv — Quorvantile"));
  typeInto(w, 1, 1, "z");
  ASSERT_TRUE(w.spinUntil([] { return journals().size() == 1; }, 10));
  w.answer({true});
  closeAsWindowManager(w);
  ASSERT_TRUE(w.spinUntil([&] { return w.window() == nullptr; }, 30));
  EXPECT_TRUE(journals().empty()) << "the work was given up after the question";
  EXPECT_EQ(slurp(file), fixture());
}

// The file the page had open when its process ended is the one reopened,
// also when it was not the command line's: here one opened from the recent list.
TEST_F(Crash, KilledWebProcessReopensTheFileThePageHadOpen) {
  const fs::path first = dir_ / "e.csv", other = dir_ / "f.csv";
  spit(first, fixture());
  spit(other, fixture());
  {
    WindowDriver w({"quorvantile", other.string()});  // f.csv enters the recent list
    ASSERT_TRUE(waitForTitle(w, "f.csv — Quorvantile"));
  }
  WindowDriver w({"quorvantile", first.string()});
  ASSERT_TRUE(waitForTitle(w, "e.csv — Quorvantile"));
  clickOn(w, "#menubtn");
  clickOn(w, "#recentlist .fm-link[title=\"" + other.string() + "\"]");
  ASSERT_TRUE(waitForTitle(w, "f.csv — Quorvantile"));
  typeInto(w, 2, 1, "moved");
  ASSERT_TRUE(w.spinUntil([] { return journals().size() == 1; }, 10));
  w.answer({true});
  for (pid_t pid : webProcesses()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(w.spinUntil([&] { return anyDialogStartsWith(w, "前回保存されなかった編集があります（1件、"); }, 30));
  ASSERT_TRUE(waitForTitle(w, "● f.csv — Quorvantile"));
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(2, 1) + "').textContent;"), "\"moved\"");
}

}  // namespace
}  // namespace qv::host
