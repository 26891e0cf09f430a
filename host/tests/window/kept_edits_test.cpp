// What the user typed and what the user cannot see, in the real window under
// Xvfb: keys and mouse buttons through the X server (xdotool), the desktop
// clipboard and primary selection through xclip, the saved bytes read back
// from disk.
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
  return w.run("return [...document.querySelectorAll('" + cellSelector(r, c) +
               "')].find((e) => e.checkVisibility())?.textContent;");
}

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

// Until the file holds these bytes (a save runs in its own time).
bool waitForBytes(WindowDriver& w, const fs::path& file, const std::string& want) {
  return w.spinUntil([&] { return slurp(file) == want; }, 30);
}

// Lets the page handle what the X server delivered.
void settle(WindowDriver& w) {
  w.run("await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));");
}

// Types without committing; true once the key sink (a typing edit) or the
// editor (a full edit) holds the text that far.
bool typeOpen(WindowDriver& w, const std::string& text, const std::string& want) {
  xdotool(w, {"type", "--delay", "60", text});
  return w.spinUntil(
      [&] {
        return w.run("const g = window.quorvantileGrid; return g.editing?.buf ?? null;") == want;
      },
      10);
}

class KeptEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-kept-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Text still being typed when the user presses Ctrl+S is saved, and a close
// with it still open asks before the text could be lost.
TEST_F(KeptEdits, AnOpenEditIsCommittedBySaveAndGuardsTheClose) {
  const fs::path file = dir_ / "open.csv";
  spit(file, "a,b\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "open.csv — Quorvantile")) << windowTitle(w);

  clickOn(w, cellSelector(0, 1));
  ASSERT_TRUE(typeOpen(w, "typed", "\"typed\""));
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(waitForBytes(w, file, "a,typed\n")) << slurp(file);
  ASSERT_TRUE(waitForTitle(w, "open.csv — Quorvantile")) << windowTitle(w);

  // Typed, not committed, and the window closed: the question comes, and
  // "いいえ" keeps the window and the text, which the next save writes.
  clickOn(w, cellSelector(0, 0));
  ASSERT_TRUE(typeOpen(w, "x", "\"x\""));
  closeAsWindowManager(w);
  ASSERT_TRUE(w.spinUntil([&] { return !w.dialogs().empty(); }, 30));
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"未保存の変更があります。閉じますか？"});
  ASSERT_NE(w.window(), nullptr);
  EXPECT_TRUE(waitForTitle(w, "● open.csv — Quorvantile")) << windowTitle(w);
  xdotool(w, {"key", "ctrl+s"});
  EXPECT_TRUE(waitForBytes(w, file, "x,typed\n")) << slurp(file);
}

// A cell of CRLF lines in a file of LF rows, edited with F2, keeps its CRLF
// and gives a line the user adds the same; a cell without line breaks takes
// the file's. A first character beyond the basic plane opens the edit.
TEST_F(KeptEdits, EditsKeepTheCellsLineBreaksAndTheFirstCharacter) {
  const fs::path file = dir_ / "breaks.csv";
  spit(file, "\"a\r\nb\",x\ny,z\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "breaks.csv — Quorvantile")) << windowTitle(w);

  clickOn(w, cellSelector(0, 0));
  xdotool(w, {"key", "F2"});
  // The editor's field holds each line break as a line feed.
  ASSERT_TRUE(typeOpen(w, "!", "\"a\\nb!\""));
  xdotool(w, {"key", "alt+Return"});
  ASSERT_TRUE(typeOpen(w, "c", "\"a\\nb!\\nc\""));
  xdotool(w, {"key", "Return"});

  typeInto(w, 0, 1, "𠮷野家");

  clickOn(w, cellSelector(1, 0));
  ASSERT_TRUE(typeOpen(w, "p", "\"p\""));
  xdotool(w, {"key", "alt+Return"});
  ASSERT_TRUE(typeOpen(w, "q", "\"p\\nq\""));
  xdotool(w, {"key", "Return"});

  xdotool(w, {"key", "ctrl+s"});
  EXPECT_TRUE(waitForBytes(w, file, "\"a\r\nb!\r\nc\",𠮷野家\n\"p\nq\",z\n")) << slurp(file);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// A row left out by a filter and a hidden column: Delete, Ctrl+X, Ctrl+V and
// the menu's row deletion write only what is shown.
TEST_F(KeptEdits, UnseenCellsAreNeverWritten) {
  const fs::path file = dir_ / "unseen.csv";
  spit(file, "k,a1,b1,c1\nx,a2,b2,c2\nk,a3,b3,c3\nk,a4,b4,c4\nk,a5,b5,c5\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "unseen.csv — Quorvantile")) << windowTitle(w);
  // The second row fails the filter on the first column; column C is hidden.
  w.run("const g = window.quorvantileGrid; g.setColFilter(0, { op: 'contains', value: 'k' }); g.setColWidth(2, 0);");

  dragSelect(w, 0, 1, 2, 3);
  xdotool(w, {"key", "Delete"});
  ASSERT_TRUE(waitForTitle(w, "● unseen.csv — Quorvantile")) << windowTitle(w);

  dragSelect(w, 3, 1, 4, 3);
  xdotool(w, {"key", "ctrl+x"});
  EXPECT_EQ(desktopClipboard(w, "a4\tc4\r\na5\tc5\r\n"), "a4\tc4\r\na5\tc5\r\n");
  settle(w);
  clickOn(w, cellSelector(0, 1));
  xdotool(w, {"key", "ctrl+v"});
  ASSERT_TRUE(w.spinUntil([&] { return cellText(w, 2, 3) == "\"c5\""; }, 10)) << cellText(w, 2, 3);

  // Rows 1 to 3 selected, the filtered-out row between them: two rows go.
  dragSelect(w, 0, 0, 2, 0);
  rightClickOn(w, cellSelector(0, 0));
  chooseMenuEntry(w, "行を削除（2行）");
  xdotool(w, {"key", "ctrl+s"});
  EXPECT_TRUE(waitForBytes(w, file, "x,a2,b2,c2\nk,,b4,\nk,,b5,\n")) << slurp(file);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// The middle button pastes the primary selection in other programs; in the
// grid neither it nor the back and forward buttons (which WebKitGTK reports
// as button 0) change anything, over cells and headers alike.
TEST_F(KeptEdits, MiddleAndOtherButtonsChangeNothing) {
  const fs::path file = dir_ / "middle.csv";
  spit(file, "a,b\nc,d\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "middle.csv — Quorvantile")) << windowTitle(w);
  xclip(w, {"-i", "-selection", "primary"}, "PRIMARY");
  putOnDesktopClipboard(w, "CLIPBOARD");

  clickOn(w, cellSelector(1, 1));
  for (const std::string target :
       {cellSelector(1, 1), cellSelector(0, 0), std::string(".lattis-colhdr .lattis-ch[data-c=\"1\"]"),
        std::string(".lattis-rowhdr .lattis-rh[data-r=\"1\"]")}) {
    for (const char* button : {"2", "8", "9"}) {
      const auto [x, y] = onScreen(w, target);
      xdotool(w, pointerTo(x, y, {"click", button}));
      settle(w);
    }
  }
  settle(w);
  EXPECT_EQ(windowTitle(w), "middle.csv — Quorvantile");
  EXPECT_EQ(w.run("const g = window.quorvantileGrid, a = g.activeCell, s = g.selection;"
                  "return [g.editing, a.r, a.c, s.r0, s.c0, s.r1, s.c1];"),
            "[null,1,1,1,1,1,1]");

  typeInto(w, 0, 0, "z");
  xdotool(w, {"key", "ctrl+s"});
  EXPECT_TRUE(waitForBytes(w, file, "z,b\nc,d\n")) << slurp(file);
}

// Ctrl+V with only an image on the desktop clipboard leaves the cell alone;
// a copied cell's text pasted into an open edit comes without its CRLF.
TEST_F(KeptEdits, PastesWithoutTextOrIntoAnEdit) {
  const fs::path file = dir_ / "paste.csv";
  spit(file, "a,b\nc,d\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "paste.csv — Quorvantile")) << windowTitle(w);

  // The eight bytes every PNG file begins with are enough to offer an image.
  xclip(w, {"-i", "-selection", "clipboard", "-t", "image/png"}, "\x89PNG\r\n\x1a\n");
  clickOn(w, cellSelector(0, 0));
  xdotool(w, {"key", "ctrl+v"});
  settle(w);
  settle(w);
  EXPECT_EQ(windowTitle(w), "paste.csv — Quorvantile");
  EXPECT_EQ(cellText(w, 0, 0), "\"a\"");

  putOnDesktopClipboard(w, "v\r\n");
  clickOn(w, cellSelector(0, 1));
  xdotool(w, {"key", "F2"});
  xdotool(w, {"key", "ctrl+v"});
  ASSERT_TRUE(w.spinUntil([&] { return w.run("return window.quorvantileGrid.editing?.buf ?? null;") == "\"bv\""; }, 10))
      << w.run("return window.quorvantileGrid.editing?.buf ?? null;");
  xdotool(w, {"key", "Return"});
  xdotool(w, {"key", "ctrl+s"});
  EXPECT_TRUE(waitForBytes(w, file, "a,bv\nc,d\n")) << slurp(file);
}

}  // namespace
}  // namespace qv::host
