// The clipboard in the real window under Xvfb: keys and the pointer through
// the X server (xdotool), the desktop clipboard read and written by xclip as
// another program would, and the saved bytes checked on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

std::string cellText(WindowDriver& w, int r, int c) {
  return w.run("return document.querySelector('" + cellSelector(r, c) + "')?.textContent;");
}

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

// Ctrl+V on the cell; true once the title shows the file edited.
bool pasteWithKeys(WindowDriver& w, int r, int c, const std::string& name) {
  clickOn(w, cellSelector(r, c));
  xdotool(w, {"key", "ctrl+v"});
  return waitForTitle(w, "● " + name + " — Quorvantile");
}

// The quick save button; true once the title shows the file saved.
bool save(WindowDriver& w, const std::string& name) {
  clickOn(w, "#qsave");
  return waitForTitle(w, name + " — Quorvantile");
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
  ASSERT_TRUE(pasteWithKeys(w, 3, 0, "sjis.csv")) << windowTitle(w);
  EXPECT_EQ(cellText(w, 3, 0), "\"東京\"");
  EXPECT_EQ(cellText(w, 3, 1), "\"改\\\\n行\"");
  ASSERT_TRUE(save(w, "sjis.csv")) << windowTitle(w);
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
  rightClickOn(w, cellSelector(1, 1));
  chooseMenuEntry(w, "コピー");
  EXPECT_EQ(desktopClipboard(w, "a\tb\r\n"), "a\tb\r\n");

  // The web view's asynchronous clipboard reads text offered as a text/plain
  // type, as desktop programs offer it (beside UTF8_STRING, which alone it
  // does not read; the keyboard's paste reads that too).
  xclip(w, {"-i", "-selection", "clipboard", "-t", "text/plain;charset=utf-8"}, "x\"y\t東\n");
  rightClickOn(w, cellSelector(2, 0));
  chooseMenuEntry(w, "貼り付け");
  ASSERT_TRUE(waitForTitle(w, "● menu.csv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(cellText(w, 2, 0), "\"x\\\"y\"");
  EXPECT_EQ(cellText(w, 2, 1), "\"東\"");
  ASSERT_TRUE(save(w, "menu.csv")) << windowTitle(w);
  EXPECT_EQ(slurp(file), "h,i\na,b\n\"x\"\"y\",東\n");

  // Text offered only as UTF8_STRING, as terminals and xclip offer it, reads
  // as "" through the web view's own clipboard: the host reads it for the
  // menu's paste, as the keyboard's paste reads it.
  putOnDesktopClipboard(w, "z");
  rightClickOn(w, cellSelector(1, 0));
  chooseMenuEntry(w, "貼り付け");
  ASSERT_TRUE(waitForTitle(w, "● menu.csv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(cellText(w, 1, 0), "\"z\"");
  ASSERT_TRUE(pasteWithKeys(w, 2, 1, "menu.csv")) << windowTitle(w);
  EXPECT_EQ(cellText(w, 2, 1), "\"z\"");
  // A clipboard without text (an image) changes nothing by either route.
  xclip(w, {"-i", "-selection", "clipboard", "-t", "image/png"}, "\x89PNG\r\n\x1a\n");
  rightClickOn(w, cellSelector(1, 1));
  chooseMenuEntry(w, "貼り付け");
  w.spinUntil([] { return false; }, 0.5);
  EXPECT_EQ(cellText(w, 1, 1), "\"b\"");
  ASSERT_TRUE(save(w, "menu.csv")) << windowTitle(w);
  EXPECT_EQ(slurp(file), "h,i\nz,b\n\"x\"\"y\",z\n");
}

}  // namespace
}  // namespace qv::host
