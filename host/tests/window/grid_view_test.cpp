// What the grid shows in the real window under Xvfb: cleared cells keep
// their colour beside a long text, an input method composes at the active
// cell in every pane, and the marks of filters and hidden runs take real
// presses. Keys and buttons go through the X server; pixels are read back
// from it and the saved bytes from disk.
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

class GridView : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-gridview-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

// The colour the X server shows at a screen point, as "#rrggbb".
std::string pixelAt(int x, int y) {
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pb) return "none";
  const guchar* p = gdk_pixbuf_get_pixels(pb);
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", p[0], p[1], p[2]);
  g_object_unref(pb);
  return out;
}

// What a script gives once it gives `want`, or after ten seconds.
std::string settled(WindowDriver& w, const std::string& script, const std::string& want) {
  std::string got;
  w.spinUntil([&] { return (got = w.run(script)) == want; }, 10);
  return got;
}

TEST_F(GridView, ClearedCellsBesideALongTextShowThatTheyAreEdited) {
  const fs::path file = dir_ / "long.csv";
  const std::string long_text = "とても長いテキストが右の空いたセルへはみ出します";
  std::string before, after;
  for (int r = 1; r <= 8; ++r) {
    const bool cleared = r >= 5 && r <= 7;
    before += (cleared ? long_text : "a") + ",x,x,x,e\r\n";
    after += cleared ? long_text + ",,,,e\r\n" : "a,x,x,x,e\r\n";
  }
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "long.csv — Quorvantile"));
  bringToFront(w);
  dragSelect(w, 4, 1, 6, 3);
  xdotool(w, {"key", "Delete"});
  ASSERT_TRUE(waitForTitle(w, "● long.csv — Quorvantile"));
  // The dirty colour of the light theme, and the cells' own colour.
  const std::string dirty = "#fff3c4";
  std::vector<std::string> seen;
  w.spinUntil(
      [&] {
        seen.clear();
        for (int r = 4; r <= 6; ++r)
          for (int c = 1; c <= 3; ++c) {
            const auto [x, y] = onScreen(w, cellSelector(r, c));
            seen.push_back(pixelAt(x + 20, y + 8));
          }
        return seen == std::vector<std::string>(9, dirty);
      },
      10);
  EXPECT_EQ(seen, std::vector<std::string>(9, dirty));
  // Column A's long text still spills where nothing is marked: after the
  // selection moves on, the cleared cells keep the dirty colour all the same.
  clickOn(w, cellSelector(0, 4));
  w.spinUntil([] { return false; }, 0.5);
  const auto [x, y] = onScreen(w, cellSelector(5, 2));
  EXPECT_EQ(pixelAt(x + 20, y + 8), dirty);
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(waitForTitle(w, "long.csv — Quorvantile"));
  EXPECT_EQ(slurp(file), after);
}

// The toolkit's own input method (GTK's simple context: Ctrl+Shift+U, hex
// digits, space) composes "あ" in the key sink of a typing edit and "い" in
// the editor of a full edit; while it composes, the field it composes in
// covers the active cell, in each of the four panes.
TEST_F(GridView, AnInputMethodComposesAtTheActiveCellInEveryPane) {
  const fs::path file = dir_ / "ime.csv";
  const std::string before = "h0,h1,h2\r\na1,b1,c1\r\na2,b2,c2\r\na3,b3,c3\r\n";
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "ime.csv — Quorvantile"));
  bringToFront(w);
  w.run("for (const id of ['freezen', 'freezec']) { const e = document.getElementById(id); e.value = '1';"
        " e.dispatchEvent(new Event('input')); }"
        "window.__composed = []; document.addEventListener('compositionstart', (e) => __composed.push(e.target.className), true);");
  // The composing field's box less the active cell's, and where the field is.
  const std::string offset =
      "const f = document.activeElement; const a = document.querySelector('.lattis-cell.active, .lattis-cell.editing');"
      "if (!a) return 'no active cell';"
      "const p = f.getBoundingClientRect(), q = a.getBoundingClientRect();"
      "return [Math.round(p.left - q.left), Math.round(p.top - q.top), f.className || f.parentElement.className.split(' ')[0]];";
  // Frozen and pinned, frozen, pinned, body.
  for (const auto& [r, c] : std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {2, 0}, {3, 2}}) {
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
    clickOn(w, cellSelector(r, c));
    xdotool(w, {"key", "ctrl+shift+u"});
    xdotool(w, {"type", "--delay", "60", "3042"});
    EXPECT_EQ(settled(w, "return __composed.length;", "1"), "1");
    EXPECT_EQ(w.run(offset), "[0,0,\"lattis-keysink\"]");
    xdotool(w, {"key", "space"});
    EXPECT_EQ(settled(w, "return document.querySelector('.lattis-cell.editing textarea')?.value;", "\"あ\""), "\"あ\"");
    xdotool(w, {"key", "Return"});
    // A full edit composes in the editor, inside the cell.
    xdotool(w, {"key", "F2"});
    xdotool(w, {"key", "ctrl+shift+u"});
    xdotool(w, {"type", "--delay", "60", "3044"});
    EXPECT_EQ(settled(w, "return __composed.length;", "2"), "2");
    EXPECT_EQ(w.run("const f = document.activeElement; return f.tagName === 'TEXTAREA' && f.closest('.lattis-cell.editing') !== null;"),
              "true");
    xdotool(w, {"key", "space", "Return"});
    EXPECT_EQ(settled(w, "return document.querySelector('" + cellSelector(r, c) + "').textContent;", "\"あい\""), "\"あい\"");
    w.run("__composed = [];");
  }
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(waitForTitle(w, "ime.csv — Quorvantile"));
  EXPECT_EQ(slurp(file), "あい,h1,あい\r\na1,b1,c1\r\nあい,b2,c2\r\na3,b3,あい\r\n");
}

TEST_F(GridView, FilterAndHiddenMarksTakeRealPresses) {
  const fs::path file = dir_ / "marks.csv";
  const std::string before = "名前,色,数,産地,季節\r\nりんご,赤,1,青森,秋\r\nみかん,橙,2,愛媛,冬\r\nいちご,赤,3,栃木,春\r\n";
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "marks.csv — Quorvantile"));
  bringToFront(w);
  w.run("const e = document.getElementById('freezen'); e.value = '1'; e.dispatchEvent(new Event('input'));");
  const auto letter = [](int c) { return ".lattis-ch[data-c=\"" + std::to_string(c) + "\"]"; };
  const std::string shownLetters =
      "return [...document.querySelectorAll('.lattis-ch[data-c]')].filter((e) => e.checkVisibility())"
      ".map((e) => e.textContent + (e.classList.contains('filtered') ? '▾' : '') + (e.className.includes('hid-') ? '|' : ''))"
      ".sort().join();";
  // The filter dialog names its column, and leaves the find bar's close button to a click.
  xdotool(w, {"key", "ctrl+f"});
  rightClickOn(w, letter(1));
  chooseMenuEntry(w, "この列でフィルタ…");
  EXPECT_EQ(settled(w, "return document.querySelector('.fd-col').textContent;", "\"B列「色」\""), "\"B列「色」\"");
  clickOn(w, ".fb-close");
  EXPECT_EQ(settled(w, "return document.querySelector('.lattis-findbar').hidden;", "true"), "true");
  clickOn(w, ".fd-val");
  xdotool(w, {"type", "--delay", "60", "赤"});
  EXPECT_EQ(settled(w, "return document.querySelector('.fd-val').value;", "\"赤\""), "\"赤\"");
  xdotool(w, {"key", "Return"});
  EXPECT_EQ(settled(w, shownLetters, "\"A,B▾,C,D,E\""), "\"A,B▾,C,D,E\"");
  // Column C hidden from its letter's menu: D carries the mark, a press on its left edge shows C.
  rightClickOn(w, letter(2));
  chooseMenuEntry(w, "列を隠す");
  EXPECT_EQ(settled(w, shownLetters, "\"A,B▾,D|,E\""), "\"A,B▾,D|,E\"");
  const auto [dx, dy] = onScreen(w, letter(3));
  const int dLeft = std::stoi(w.run("return Math.round(document.querySelector('" + letter(3) + "').getBoundingClientRect().width / 2);"));
  xdotool(w, pointerTo(dx - dLeft + 2, dy, {"click", "1"}));
  EXPECT_EQ(settled(w, shownLetters, "\"A,B▾,C,D,E\""), "\"A,B▾,C,D,E\"");
  // Every column hidden (a drag along the letters, then the menu): the corner is left, and its menu shows them.
  const auto [ax, ay] = onScreen(w, letter(0));
  const auto [ex, ey] = onScreen(w, letter(4));
  xdotool(w, pointerTo(ax, ay, {"mousedown", "1"}));
  xdotool(w, pointerTo(ex - 5, ey));
  xdotool(w, pointerTo(ex, ey, {"mouseup", "1"}));
  rightClickOn(w, letter(2));
  chooseMenuEntry(w, "列を隠す");
  EXPECT_EQ(settled(w, shownLetters, "\"\""), "\"\"");
  rightClickOn(w, ".lattis-corner");
  chooseMenuEntry(w, "隠した行と列をすべて再表示");
  EXPECT_EQ(settled(w, shownLetters, "\"A,B▾,C,D,E\""), "\"A,B▾,C,D,E\"");
  // Only the view changed.
  EXPECT_EQ(windowTitle(w), "marks.csv — Quorvantile");
  EXPECT_EQ(slurp(file), before);
}

}  // namespace
}  // namespace qv::host
