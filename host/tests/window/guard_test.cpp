// What keeps the user's data, and other programs' data, in the real window
// under Xvfb: the close question, a save over a file that changed on disk,
// and the status bar's word on quoting that runs to the end of the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

const std::string kAskClose = "未保存の変更があります。閉じますか？";
const std::string kAskChanged = "このファイルは他のプログラムによって変更されています。上書きしますか？";

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

bool waitForDialogs(WindowDriver& w, std::size_t n) {
  return w.spinUntil([&] { return w.dialogs().size() >= n; }, 30);
}

// Runs the window for a while: time for something that should not happen.
void idle(WindowDriver& w, double seconds) {
  w.spinUntil([] { return false; }, seconds);
}

std::string statusWarning(WindowDriver& w) {
  return w.run("const e = document.getElementById('quotewarn'); return e.checkVisibility() ? e.textContent : '';");
}

class NothingLost : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-guard-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    file_ = dir_ / "a.csv";
    spit(file_, "x,y\n1,2\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits for the page to open a.csv, then types "z" into A2.
  static void editA2(WindowDriver& w) {
    ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
    typeInto(w, 1, 0, "z");
    ASSERT_TRUE(waitForTitle(w, "● a.csv — Quorvantile"));
  }

  fs::path dir_, file_;
};

TEST_F(NothingLost, ClosingWithUnsavedEditsAsksFirst) {
  const fs::path& file = file_;
  {
    // A clean document closes at once.
    WindowDriver w({"quorvantile", file.string()});
    ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
    closeAsWindowManager(w);
    EXPECT_TRUE(w.spinUntil([&] { return w.window() == nullptr; }, 30));
    EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
  }
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_NO_FATAL_FAILURE(editA2(w));
  closeAsWindowManager(w);
  ASSERT_TRUE(waitForDialogs(w, 1));
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{kAskClose});
  // "No" keeps the window and the edit.
  idle(w, 1);
  ASSERT_NE(w.window(), nullptr);
  EXPECT_EQ(windowTitle(w), "● a.csv — Quorvantile");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(1, 0) + "').textContent;"), "\"z\"");
  // "Yes" closes it; the file is as it was.
  w.answer({true});
  closeAsWindowManager(w);
  EXPECT_TRUE(w.spinUntil([&] { return w.window() == nullptr; }, 30));
  EXPECT_EQ(w.dialogs(), (std::vector<std::string>{kAskClose, kAskClose}));
  EXPECT_EQ(slurp(file), "x,y\n1,2\n");
}

TEST_F(NothingLost, AHungPageDoesNotHoldTheWindowForGood) {
  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_NO_FATAL_FAILURE(editA2(w));
  // The page stops answering for a while (bounded, so that it never spins on).
  // It starts once this script has answered.
  w.run("setTimeout(() => { const end = Date.now() + 30000; while (Date.now() < end); }, 300);");
  idle(w, 1);
  closeAsWindowManager(w);
  // The close waits for the page; once WebKit finds it unresponsive, closing
  // again ends the window, long before the page would answer.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.spinUntil([&] { return !w.window() || !webkit_web_view_get_is_web_process_responsive(w.view()); }, 20));
  if (w.window()) closeAsWindowManager(w);
  EXPECT_TRUE(w.spinUntil([&] { return w.window() == nullptr; }, 5));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(25));
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// Enter in a question that would cost work answers "いいえ": a key pressed by
// habit after Ctrl+N keeps the edits, and after a save over another
// program's change keeps that change.
TEST_F(NothingLost, EnterInAQuestionKeepsTheWork) {
  WindowDriver w({"quorvantile", file_.string()});
  w.answering(false);
  ASSERT_NO_FATAL_FAILURE(editA2(w));
  std::size_t seen = 0;
  auto enterInQuestion = [&](const std::string& want) {
    ASSERT_TRUE(w.spinUntil([&] { return w.dialogs().size() > seen && w.shownMessage() != nullptr; }, 30));
    EXPECT_EQ(w.dialogs().back(), want);
    GtkWidget* dialog = GTK_WIDGET(w.shownMessage());
    ASSERT_TRUE(dialog);
    gdk_window_focus(gtk_widget_get_window(dialog), GDK_CURRENT_TIME);
    idle(w, 0.3);
    xdotool(w, {"key", "Return"});
    ASSERT_TRUE(w.spinUntil([&] { return w.shownMessage() == nullptr; }, 30));
    bringToFront(w);
    seen = w.dialogs().size();
  };
  xdotool(w, {"key", "ctrl+n"});
  ASSERT_NO_FATAL_FAILURE(enterInQuestion("未保存の変更があります。新規作成しますか？"));
  idle(w, 0.5);
  EXPECT_EQ(windowTitle(w), "● a.csv — Quorvantile");

  std::ofstream(file_, std::ios::app) << "3,4\n";
  clickOn(w, "#qsave");
  ASSERT_NO_FATAL_FAILURE(enterInQuestion(kAskChanged));
  idle(w, 0.5);
  EXPECT_EQ(slurp(file_), "x,y\n1,2\n3,4\n");
  EXPECT_EQ(windowTitle(w), "● a.csv — Quorvantile");
}

// The side files of a folder, with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> sideFilesIn(const fs::path& dir) {
  std::vector<std::pair<std::string, std::uintmax_t>> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".qv-save-")) out.emplace_back(e.path().filename(), e.file_size());
  return out;
}

int sh(const std::string& command) { return std::system(command.c_str()); }

// The program killed while it writes a 200 MB file leaves its side file; the
// next save into that folder, by the window, removes it.
TEST_F(NothingLost, ASaveKilledMidwayLeavesNoSideFileForLong) {
  const fs::path big = dir_ / "big.csv";
  std::uintmax_t bigSize = 0;
  {
    std::ofstream out(big, std::ios::binary);
    const std::string row = "0123456789,abcdefghij,ABCDEFGHIJ,0123456789,abcdefghij\n";
    for (std::size_t n = 0; n < (std::size_t{200} << 20) / row.size(); ++n) out << row;
    bigSize = static_cast<std::uintmax_t>(out.tellp());
  }
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string program = (fs::path(self).parent_path() / "quorvantile").string();
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its web process in its group
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(big.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid <= 0) return;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{child};

  // Typed into a cell and saved, as a user would, through the X server.
  const std::string find = "xdotool search --sync --limit 1 --name '^big.csv — Quorvantile$'";
  ASSERT_EQ(sh("timeout 60 " + find + " >/dev/null"), 0);
  ASSERT_EQ(sh("id=$(" + find + ") && xdotool mousemove --window $id 120 140 click 1 sleep 0.3 type z && "
               "xdotool key Return sleep 0.3 key ctrl+s"),
            0);
  bool writing = false;
  for (int i = 0; i < 600 && !writing; ++i) {
    for (const auto& [name, size] : sideFilesIn(dir_)) writing = writing || size > 0;
    if (!writing) ::usleep(20000);
  }
  ASSERT_TRUE(writing) << "the save never started writing";
  ::kill(-child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  reap.pid = 0;
  ASSERT_EQ(sideFilesIn(dir_).size(), 1u);
  EXPECT_EQ(fs::file_size(big), bigSize) << "the file itself is whole";

  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_NO_FATAL_FAILURE(editA2(w));
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  EXPECT_EQ(slurp(file_), "x,y\nz,2\n");
  EXPECT_EQ(sideFilesIn(dir_), (std::vector<std::pair<std::string, std::uintmax_t>>{}));
}

// Replacing and deleting the file are caught the same way (write_guard_test.cpp).
TEST_F(NothingLost, ASaveOverAFileAnotherProgramAppendedToAsksFirst) {
  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_NO_FATAL_FAILURE(editA2(w));
  std::ofstream(file_, std::ios::app) << "3,4\n";

  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForDialogs(w, 1));
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{kAskChanged});
  // "No": their row stays on disk, our edit in the window.
  idle(w, 0.5);
  EXPECT_EQ(slurp(file_), "x,y\n1,2\n3,4\n");
  EXPECT_EQ(windowTitle(w), "● a.csv — Quorvantile");

  // "Yes" writes ours, and the file is ours again: the next save asks nothing.
  w.answer({true});
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  EXPECT_EQ(slurp(file_), "x,y\nz,2\n");
  typeInto(w, 1, 1, "w");
  ASSERT_TRUE(waitForTitle(w, "● a.csv — Quorvantile"));
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  EXPECT_EQ(slurp(file_), "x,y\nz,w\n");
  EXPECT_EQ(w.dialogs(), (std::vector<std::string>{kAskChanged, kAskChanged}));
}

TEST_F(NothingLost, TheSecondOfTwoWindowsOnOneFileAsksBeforeSaving) {
  const fs::path& file = file_;
  WindowDriver first({"quorvantile", file.string()});
  WindowDriver second({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(first, "a.csv — Quorvantile"));
  ASSERT_TRUE(waitForTitle(second, "a.csv — Quorvantile"));

  bringToFront(first);
  typeInto(first, 1, 0, "A");
  ASSERT_TRUE(waitForTitle(first, "● a.csv — Quorvantile"));
  clickOn(first, "#qsave");
  ASSERT_TRUE(waitForTitle(first, "a.csv — Quorvantile"));
  EXPECT_EQ(slurp(file), "x,y\nA,2\n");

  bringToFront(second);
  typeInto(second, 1, 1, "B");
  ASSERT_TRUE(waitForTitle(second, "● a.csv — Quorvantile"));
  clickOn(second, "#qsave");
  ASSERT_TRUE(waitForDialogs(second, 1));
  EXPECT_EQ(second.dialogs(), std::vector<std::string>{kAskChanged});
  idle(second, 0.5);
  EXPECT_EQ(slurp(file), "x,y\nA,2\n");
  EXPECT_EQ(first.dialogs(), std::vector<std::string>{});
}

// A 5.7 MB file whose first field opens a quote that never closes.
std::string unclosedFile() {
  std::string big = "\"";
  while (big.size() < 5'700'000) big += "2024-01-01,東京,123456,\"\"quoted\"\",tail\r\n";
  return big;
}

TEST_F(NothingLost, BrokenQuotingIsNamedInTheStatusBarWhileTheDocumentIsOpen) {
  const std::string big = unclosedFile();
  const struct Case {
    const char* name;
    std::string bytes;
    const char* warning;
  } cases[] = {
      {"small.csv", "a,b\n\"x,y\nz,w\n", "引用符が閉じていません: 2行目から最後までが1つのセルです"},
      {"stray.csv", "a,b\n\"c\"d,e\n\"f\"g\n", "閉じた引用符の後に文字があるセル: 2個（最初はA2）"},
      {"big.csv", big, "引用符が閉じていません: 1行目から最後までが1つのセルです"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    spit(file, c.bytes);
    WindowDriver w({"quorvantile", file.string()});
    ASSERT_TRUE(waitForTitle(w, std::string(c.name) + " — Quorvantile"));
    EXPECT_EQ(statusWarning(w), std::string("\"") + c.warning + "\"");
    if (std::string(c.name) != "big.csv") continue;
    // Typing into the one huge cell asks first, naming its size; answered
    // yes, the warning stays in view.
    w.answer({true});
    typeInto(w, 0, 0, "x");
    ASSERT_TRUE(waitForTitle(w, "● big.csv — Quorvantile"));
    EXPECT_EQ(statusWarning(w), std::string("\"") + c.warning + "\"");
    std::string size = std::to_string(big.size());
    for (std::size_t at = size.size() - 3; at > 0 && at < size.size(); at -= 3) size.insert(at, ",");
    ASSERT_EQ(w.dialogs().size(), 1u);
    EXPECT_EQ(w.dialogs()[0], "セル A1 は閉じていない引用符で始まり、ファイルの末尾までの 5.7 MB（" + size +
                                  " バイト）を含んでいます。\n編集した内容でこのすべてを置き換えますか？");
  }
}

// Delete, a paste and a cut over that one huge cell ask first as typing
// does; "いいえ" leaves the file's bytes as they are, "はい" writes the block.
TEST_F(NothingLost, BlockWritesOverTheHugeCellAskFirst) {
  const std::string big = unclosedFile();
  const fs::path file = dir_ / "big.csv";
  spit(file, big);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "big.csv — Quorvantile"));
  clickOn(w, cellSelector(0, 0));
  xdotool(w, {"key", "Delete"});
  ASSERT_TRUE(waitForDialogs(w, 1));
  EXPECT_EQ(w.dialogs()[0].rfind("セル A1 は閉じていない引用符で始まり、ファイルの末尾までの 5.7 MB（", 0), 0u) << w.dialogs()[0];
  putOnDesktopClipboard(w, "pasted");
  xdotool(w, {"key", "ctrl+v"});
  ASSERT_TRUE(waitForDialogs(w, 2));
  xdotool(w, {"key", "ctrl+x"});
  ASSERT_TRUE(waitForDialogs(w, 3));
  idle(w, 0.5);
  EXPECT_EQ(windowTitle(w), "big.csv — Quorvantile") << "each いいえ kept the cell";
  w.answer({true});
  xdotool(w, {"key", "Delete"});
  ASSERT_TRUE(waitForTitle(w, "● big.csv — Quorvantile"));
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(waitForTitle(w, "big.csv — Quorvantile"));
  EXPECT_EQ(slurp(file), "\"\"") << "the one cell, emptied (its quotes kept)";
  EXPECT_EQ(w.dialogs().size(), 4u);

  // Fill down from a small cell onto the huge one asks too.
  const fs::path below = dir_ / "below.csv";
  spit(below, "top\n" + big);
  WindowDriver v({"quorvantile", below.string()});
  ASSERT_TRUE(waitForTitle(v, "below.csv — Quorvantile"));
  dragSelect(v, 0, 0, 1, 0);
  xdotool(v, {"key", "ctrl+d"});
  ASSERT_TRUE(waitForDialogs(v, 1));
  EXPECT_EQ(v.dialogs()[0].rfind("セル A2 は閉じていない引用符で始まり", 0), 0u) << v.dialogs()[0];
  idle(v, 0.5);
  EXPECT_EQ(windowTitle(v), "below.csv — Quorvantile");
}

}  // namespace
}  // namespace qv::host
