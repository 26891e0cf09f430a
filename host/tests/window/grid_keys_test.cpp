// Every key of the grid's key map, once, in the real window under Xvfb: real
// key presses through the X server (so Shift+Tab arrives as GTK's
// ISO_Left_Tab), the page's state read after each, the focus never leaving
// the grid, and the edited bytes on disk after Ctrl+S.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// One step: xdotool's words, then a script's value once it is `want`.
struct Step {
  std::vector<std::string> keys;
  std::string read;
  std::string want;
};

const std::string kCorner = "return document.querySelector('.lattis-corner').textContent;";
std::string cellExpr(int r, int c) { return "document.querySelector('" + cellSelector(r, c) + "').textContent"; }
std::string cellText(int r, int c) { return "return " + cellExpr(r, c) + ";"; }
// The open edit: none, or the editing cell's text and whether its editor has the focus.
const std::string kEdit =
    "const e = document.querySelector('.lattis-cell.editing textarea');"
    "return e ? [e.value, document.activeElement === e] : 'none';";
const std::string kMenu =
    "const m = document.querySelector('.lattis-menu');"
    "return m ? [m.contains(document.activeElement), m.querySelector('.current')?.textContent ?? ''] : 'closed';";
const std::string kFindBar =
    "const f = document.querySelector('.lattis-findbar');"
    "return [!f.hidden, f.contains(document.activeElement)];";

std::string csv(int rows, int cols) {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 0; c < cols; ++c) out += std::string(c ? "," : "") + char('a' + c) + std::to_string(r);
    out += "\n";
  }
  return out;
}

TEST(GridKeys, EveryKeyOfTheKeyMapDoesItsJobInTheRealWindow) {
  char tmpl[] = "/tmp/qv-keys-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "keys.csv";
  const std::string original = csv(30, 5);
  spit(file, original);
  {
    WindowDriver w({"quorvantile", file.string()});
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "keys.csv — Quorvantile"; }, 30));
    bringToFront(w);
    clickOn(w, cellSelector(2, 1));
    const std::vector<Step> steps = {
        // No edit open.
        {{"key", "Right"}, kCorner, "\"C3\""},
        {{"key", "Left"}, kCorner, "\"B3\""},
        {{"key", "Down"}, kCorner, "\"B4\""},
        {{"key", "Up"}, kCorner, "\"B3\""},
        {{"key", "Tab"}, kCorner, "\"C3\""},
        {{"key", "shift+Tab"}, kCorner, "\"B3\""},
        {{"key", "End"}, kCorner, "\"E3\""},
        {{"key", "Home"}, kCorner, "\"A3\""},
        {{"key", "ctrl+End"}, kCorner, "\"E30\""},
        {{"key", "ctrl+Home"}, kCorner, "\"A1\""},
        {{"key", "ctrl+Down"}, kCorner, "\"A30\""},
        {{"key", "ctrl+Up"}, kCorner, "\"A1\""},
        {{"key", "ctrl+Right"}, kCorner, "\"E1\""},
        {{"key", "ctrl+Left"}, kCorner, "\"A1\""},
        {{"key", "Next"}, "return Number(document.querySelector('.lattis-corner').textContent.slice(1)) > 5;", "true"},
        {{"key", "Prior"}, kCorner, "\"A1\""},
        // A typing edit and what undoes, redoes and clears it.
        {{"key", "Right", "Down"}, kCorner, "\"B2\""},
        {{"type", "x"}, kEdit, "[\"x\",false]"},
        {{"key", "Return"}, cellText(1, 1), "\"x\""},
        {{"key", "ctrl+z"}, cellText(1, 1), "\"b2\""},
        {{"key", "ctrl+y"}, cellText(1, 1), "\"x\""},
        {{"key", "ctrl+z"}, cellText(1, 1), "\"b2\""},
        {{"key", "ctrl+shift+z"}, cellText(1, 1), "\"x\""},
        {{"key", "Delete"}, cellText(1, 1), "\"\""},
        {{"key", "ctrl+z"}, cellText(1, 1), "\"x\""},
        {{"key", "BackSpace"}, cellText(1, 1), "\"\""},
        {{"key", "ctrl+z"}, cellText(1, 1), "\"x\""},
        // Full edits: F2 and Enter, Alt+Enter, Escape.
        {{"key", "F2"}, kEdit, "[\"x\",true]"},
        {{"type", "y"}, kEdit, "[\"xy\",true]"},
        {{"key", "alt+Return"}, kEdit, "[\"xy\\n\",true]"},
        {{"key", "Escape"}, cellText(1, 1), "\"x\""},
        {{"key", "Return"}, kEdit, "[\"x\",true]"},
        {{"key", "Escape"}, kEdit, "\"none\""},
        // Typing edits commit on an arrow, Tab and Shift+Tab, and move.
        {{"type", "q"}, kEdit, "[\"q\",false]"},
        {{"key", "Down"}, kCorner, "\"B3\""},
        {{"type", "w"}, kEdit, "[\"w\",false]"},
        {{"key", "Tab"}, kCorner, "\"C3\""},
        {{"type", "e"}, kEdit, "[\"e\",false]"},
        {{"key", "shift+Tab"}, kCorner, "\"B3\""},
        {{}, "return [" + cellExpr(1, 1) + "," + cellExpr(2, 1) + "," + cellExpr(2, 2) + "].join();", "\"q,w,e\""},
        // The find bar (Escape gives the keys back to the grid).
        {{"key", "ctrl+f"}, kFindBar, "[true,true]"},
        {{"key", "Escape"}, kFindBar, "[false,false]"},
        {{"key", "ctrl+h"}, kFindBar, "[true,true]"},
        {{"key", "Escape"}, kFindBar, "[false,false]"},
        // The context menu: the Menu key and Shift+F10, its arrows, Escape and Enter.
        {{"key", "Menu"}, kMenu, "[true,\"\"]"},
        {{"key", "Down", "Down"}, kMenu, "[true,\"切り取り\"]"},
        {{"key", "Up"}, kMenu, "[true,\"コピー\"]"},
        {{"key", "Escape"}, kMenu, "\"closed\""},
        {{"key", "shift+F10"}, kMenu, "[true,\"\"]"},
        {{"key", "Down", "Return"}, kMenu, "\"closed\""},
    };
    const std::string inGrid = "return document.querySelector('.lattis').contains(document.activeElement);";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + ": " + (s.keys.empty() ? "" : s.keys.back()));
      if (!s.keys.empty()) xdotool(w, s.keys);
      std::string got;
      w.spinUntil([&] { return (got = w.run(s.read)) == s.want; }, 10);
      ASSERT_EQ(got, s.want);
      EXPECT_EQ(w.run(inGrid), "true");
    }
    // The menu's copy of B3 reached the desktop's clipboard.
    EXPECT_EQ(desktopClipboard(w, "w\r\n"), "w\r\n");
    xdotool(w, {"key", "ctrl+s"});
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "keys.csv — Quorvantile"; }, 30));
  }
  std::string want = original;
  const auto put = [&](const std::string& from, const std::string& to) { want.replace(want.find(from), from.size(), to); };
  put(",b2,", ",q,");
  put(",b3,c3,", ",w,e,");
  EXPECT_EQ(slurp(file), want);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::host
