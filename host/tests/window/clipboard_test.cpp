// The clipboard in the real window under Xvfb: keys and the pointer through
// the X server (xdotool), the desktop clipboard read and written by xclip as
// another program would, and the saved bytes checked on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "test_files.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// Runs xclip with the arguments, giving it `input`, and returns what it
// printed. The window keeps running meanwhile: it owns the clipboard that
// xclip asks for.
std::string xclip(WindowDriver& w, const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<char*> argv{const_cast<char*>("xclip")};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  int in = -1, out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, &in, &out, nullptr, &error)) {
    const std::string why = error ? error->message : "cannot start xclip";
    g_clear_error(&error);
    throw std::runtime_error(why);
  }
  if (!input.empty() && ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("cannot give xclip its input");
  ::close(in);
  ::fcntl(out, F_SETFL, O_NONBLOCK);
  std::string printed;
  int status = -1;
  const auto drain = [&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
  };
  const bool ended = w.spinUntil(
      [&] {
        drain();
        return waitpid(pid, &status, WNOHANG) == pid;
      },
      30);
  drain();
  ::close(out);
  g_spawn_close_pid(pid);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xclip failed");
  return printed;
}

// What the desktop clipboard holds once it holds `want` (keys reach the page
// by another road than xclip's request), or what it last held.
std::string desktopClipboard(WindowDriver& w, const std::string& want) {
  std::string held;
  w.spinUntil(
      [&] {
        try {
          held = xclip(w, {"-o", "-selection", "clipboard"});
        } catch (const std::runtime_error&) {
          held = "(nothing)";
        }
        return held == want;
      },
      10);
  return held;
}
// xclip stays in the background serving the text until another program takes the clipboard.
void putOnDesktopClipboard(WindowDriver& w, const std::string& text) {
  xclip(w, {"-i", "-selection", "clipboard"}, text);
}

// Presses on one cell and releases on another: the block between selected.
void dragSelect(WindowDriver& w, int r0, int c0, int r1, int c1) {
  const auto [x0, y0] = onScreen(w, cellSelector(r0, c0));
  const auto [x1, y1] = onScreen(w, cellSelector(r1, c1));
  xdotool(w, {"mousemove", "--sync", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
  xdotool(w, {"mousemove", "--sync", std::to_string(x1), std::to_string(y1), "mouseup", "1"});
  // The events reach the page by another road than the scripts run here.
  const std::string drawn = "return !!document.querySelector('" + cellSelector(r0, c0) + ".active') && !!document.querySelector('" +
                            cellSelector(r1, c1) + ".inrange');";
  if (!w.spinUntil([&] { return w.run(drawn) == "true"; }, 10)) throw std::runtime_error("the drag selected nothing");
}

std::string cellText(WindowDriver& w, int r, int c) {
  return w.run("return document.querySelector('" + cellSelector(r, c) + "')?.textContent;");
}

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-clip-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Shift_JIS: 名前,値 / あ,"1" / い,2 / う,3 (the quoted 1 is kept as it is).
const std::string kSjis =
    "\x96\xbc\x91\x4f,\x92\x6c\r\n\x82\xa0,\"1\"\r\n\x82\xa2,2\r\n\x82\xa4,3\r\n";

TEST_F(Clipboard, KeysCopyToAndPasteFromTheDesktopClipboardAndSaveOnlyThePastedCells) {
  const fs::path file = dir_ / "sjis.csv";
  spit(file, kSjis);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "sjis.csv — Quorvantile")) << windowTitle(w);

  dragSelect(w, 1, 0, 2, 1);
  xdotool(w, {"key", "ctrl+c"});
  EXPECT_EQ(desktopClipboard(w, "あ\t1\r\nい\t2\r\n"), "あ\t1\r\nい\t2\r\n");

  // As a spreadsheet program puts two cells on the clipboard, one of them of two lines.
  putOnDesktopClipboard(w, "東京\t\"改\r\n行\"\r\n");
  clickOn(w, cellSelector(3, 0));
  xdotool(w, {"key", "ctrl+v"});
  ASSERT_TRUE(waitForTitle(w, "● sjis.csv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(cellText(w, 3, 0), "\"東京\"");
  EXPECT_EQ(cellText(w, 3, 1), "\"改\\\\n行\"");
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "sjis.csv — Quorvantile")) << windowTitle(w);
  // 東京 is 93 8C 8B 9E; 改 is 89 FC, 行 is 8D 73.
  EXPECT_EQ(slurp(file), "\x96\xbc\x91\x4f,\x92\x6c\r\n\x82\xa0,\"1\"\r\n\x82\xa2,2\r\n"
                         "\x93\x8c\x8b\x9e,\"\x89\xfc\r\n\x8d\x73\"\r\n");
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

TEST_F(Clipboard, TheMenuRouteUsesTheAsynchronousClipboard) {
  const fs::path file = dir_ / "menu.csv";
  spit(file, "h,i\na,b\nc,d\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "menu.csv — Quorvantile")) << windowTitle(w);

  dragSelect(w, 1, 0, 1, 1);
  w.run("await window.qvMenuClipboard.copy(false);");
  EXPECT_EQ(desktopClipboard(w, "a\tb\r\n"), "a\tb\r\n");

  // The web view's asynchronous clipboard reads text offered as a text/plain
  // type, as desktop programs offer it (beside UTF8_STRING, which alone it
  // does not read; the keyboard's paste reads that too).
  xclip(w, {"-i", "-selection", "clipboard", "-t", "text/plain;charset=utf-8"}, "x\"y\t東\n");
  clickOn(w, cellSelector(2, 0));
  w.run("await window.qvMenuClipboard.paste();");
  EXPECT_EQ(cellText(w, 2, 0), "\"x\\\"y\"");
  EXPECT_EQ(cellText(w, 2, 1), "\"東\"");
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "menu.csv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(slurp(file), "h,i\na,b\n\"x\"\"y\",東\n");
}

}  // namespace
}  // namespace qv::host
