// Column filters in the real window under Xvfb: a condition typed into the
// filter dialog hides exactly the rows it rejects, the arrow keys pass over
// them, a copy leaves them out, and saving still writes every row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// Row numbers the row headers show, in order.
std::string shownRows(WindowDriver& w) {
  return w.run(
      "return [...document.querySelectorAll('.lattis-frzrowhdr .lattis-rh, .lattis-rowhdr .lattis-rh')]"
      ".filter((e) => e.checkVisibility()).map((e) => Number(e.textContent)).sort((a, b) => a - b);");
}

// Types text into a field of the page and gives the field's value. Under a
// heavy load xdotool now and then loses a character whose key it had to map
// first; the field is then emptied and the text typed again, up to three times.
std::string typeIntoField(WindowDriver& w, const std::string& selector, const std::string& text) {
  const std::string want = "\"" + text + "\"";
  std::string value;
  for (int attempt = 0; attempt < 3 && value != want; ++attempt) {
    clickOn(w, selector);
    xdotool(w, {"key", "ctrl+a", "BackSpace"});
    xdotool(w, {"type", "--delay", "60", text});
    for (int i = 0; i < 20 && value != want; ++i) {
      value = w.run("return document.querySelector('" + selector + "').value;");
      if (value != want) w.spinUntil([] { return false; }, 0.1);
    }
  }
  return value;
}

std::string corner(WindowDriver& w) { return w.run("return document.querySelector('.lattis-corner').textContent;"); }

// Keys and clicks reach the page by another road than the scripts run here:
// what read() gives once it gives `want`, or after ten seconds.
std::string settled(WindowDriver& w, std::string (*read)(WindowDriver&), const std::string& want) {
  std::string got;
  w.spinUntil([&] { return (got = read(w)) == want; }, 10);
  return got;
}

TEST(Filter, TheDialogHidesTheRejectedRowsKeysPassOverThemACopyLeavesThemOut) {
  char tmpl[] = "/tmp/qv-filter-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path file = dir / "fruit.csv";
  const std::string before = "名前,色\r\nりんご,赤\r\nみかん,橙\r\nいちご,赤\r\nぶどう,紫\r\n";
  spit(file, before);
  {
    WindowDriver w({"quorvantile", file.string()});
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "fruit.csv — Quorvantile"; }, 30)) << windowTitle(w);
    // Opening a file sets the header rows to 0; one header row, then the
    // dialog for column B, as the column-header menu opens it.
    w.run("quorvantileGrid.setFreezeRows(1); quorvantileGrid.openFilterDialog(1);");
    ASSERT_EQ(typeIntoField(w, ".fd-val", "赤"), "\"赤\"");
    xdotool(w, {"key", "Return"});
    EXPECT_EQ(settled(w, shownRows, "[1,2,4]"), "[1,2,4]");
    EXPECT_EQ(w.run("return document.getElementById('filt').textContent;"), "\"フィルタ: 1列\"");
    EXPECT_EQ(windowTitle(w), "fruit.csv — Quorvantile") << "a filter changes nothing in the document";

    clickOn(w, cellSelector(1, 0));
    EXPECT_EQ(settled(w, corner, "\"A2\""), "\"A2\"");
    xdotool(w, {"key", "Down"});
    EXPECT_EQ(settled(w, corner, "\"A4\""), "\"A4\"");
    xdotool(w, {"key", "Up"});
    EXPECT_EQ(settled(w, corner, "\"A2\""), "\"A2\"");

    // A copy of A1:B4 leaves the hidden row 3 out.
    dragSelect(w, 0, 0, 3, 1);
    xdotool(w, {"key", "ctrl+c"});
    EXPECT_EQ(desktopClipboard(w, "名前\t色\r\nりんご\t赤\r\nいちご\t赤\r\n"), "名前\t色\r\nりんご\t赤\r\nいちご\t赤\r\n");

    // An edit of a shown row; the hidden rows are saved as they were.
    typeInto(w, 3, 1, "青");
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "● fruit.csv — Quorvantile"; }, 30)) << windowTitle(w);
    EXPECT_EQ(shownRows(w), "[1,2,4]") << "a value committed in the cell keeps its row until the next evaluation";
    clickOn(w, "#qsave");
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "fruit.csv — Quorvantile"; }, 30)) << windowTitle(w);
    EXPECT_EQ(slurp(file), "名前,色\r\nりんご,赤\r\nみかん,橙\r\nいちご,青\r\nぶどう,紫\r\n");
    // Delete empties a cell through the document's block call: at the next
    // render its row and the row edited in place are both evaluated again.
    clickOn(w, cellSelector(1, 1));
    xdotool(w, {"key", "Delete"});
    EXPECT_EQ(settled(w, shownRows, "[1]"), "[1]");
    EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::host
