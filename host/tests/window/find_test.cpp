// The find and replace bar in the real window under Xvfb: keys and clicks go
// through the X server, and the saved bytes are read back from disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// Shift_JIS: 名前 96 BC 91 4F, 値 92 6C, 漢字 8A BF 8E 9A.
const std::string kName = "\x96\xbc\x91\x4f", kValue = "\x92\x6c", kKanji = "\x8a\xbf\x8e\x9a";

// A header row and 200 rows; column B of rows 3, 150 and 170 holds `found`,
// every other cell a number (one of them quoted, which stays as it is).
std::string sjisFile(const std::string& found) {
  std::string out = kName + "," + kValue + "\r\n";
  for (int r = 1; r <= 200; ++r) {
    std::string b = std::to_string(r * 7);
    if (r == 3 || r == 150 || r == 170) b = found;
    if (r == 10) b = "\"" + b + "\"";
    out += std::to_string(r) + "," + b + "\r\n";
  }
  return out;
}

std::string text(WindowDriver& w, const std::string& js) { return w.run("return " + js + ";"); }

// Keys reach the page a moment after xdotool has sent them: waits for the
// value, and gives the last one read for the failure message.
std::string waitFor(WindowDriver& w, const std::string& js, const std::string& want) {
  std::string got;
  w.spinUntil([&] { return (got = text(w, js)) == want; }, 20);
  return got;
}

TEST(FindBar, FindsAJapaneseQueryStepsIntoViewAndReplacesAllInAShiftJisFile) {
  char tmpl[] = "/tmp/qv-find-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "find.csv";
  spit(file, sjisFile(kName + kValue));

  {
    WindowDriver w({"quorvantile", file.string()});
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "find.csv — Quorvantile"; }, 30)) << windowTitle(w);
    clickOn(w, cellSelector(1, 0));
    xdotool(w, {"key", "ctrl+f"});
    EXPECT_EQ(waitFor(w, "!document.querySelector('.lattis-findbar').hidden", "true"), "true");
    EXPECT_EQ(waitFor(w, "document.activeElement.className", "\"fb-find\""), "\"fb-find\"");
    xdotool(w, {"type", "--delay", "60", "前値"});
    xdotool(w, {"key", "Return"});
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent", "\"1/3\""), "\"1/3\"");
    xdotool(w, {"key", "Return"});
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent", "\"2/3\""), "\"2/3\"");
    // Row 151 (index 150) is now the active cell and in view.
    const std::string inView =
        "(() => { const c = document.querySelector('.lattis-cells " + cellSelector(150, 1).substr(8) +
        ".active'); if (!c) return false; const a = c.getBoundingClientRect(), v = "
        "document.querySelector('.lattis-scroll').getBoundingClientRect(); return a.top >= v.top && a.bottom <= "
        "v.bottom; })()";
    EXPECT_EQ(waitFor(w, inView, "true"), "true");
    xdotool(w, {"key", "Escape"});
    EXPECT_EQ(waitFor(w, "document.querySelector('.lattis-findbar').hidden", "true"), "true");

    // Ctrl+H opens it again with the query kept; replace all, then save.
    xdotool(w, {"key", "ctrl+h"});
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent", "\"3件\""), "\"3件\"");
    clickOn(w, ".fb-rep");
    ASSERT_EQ(waitFor(w, "document.activeElement.className", "\"fb-rep\""), "\"fb-rep\"");
    xdotool(w, {"type", "--delay", "60", "漢字"});
    ASSERT_EQ(waitFor(w, "document.querySelector('.fb-rep').value", "\"漢字\""), "\"漢字\"");
    clickOn(w, ".fb-repall");
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent", "\"3件を置換\""), "\"3件を置換\"");
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "● find.csv — Quorvantile"; }, 30)) << windowTitle(w);
    clickOn(w, "#qsave");
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "find.csv — Quorvantile"; }, 30)) << windowTitle(w);
    EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
  }
  EXPECT_EQ(slurp(file), sjisFile(kName.substr(0, 2) + kKanji));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::host
