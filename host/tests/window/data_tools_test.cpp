// The data tools in the real window under Xvfb: a pattern replace-all with a
// group reference, duplicate rows removed by a key column, fill down with
// Ctrl+D; keys and clicks go through the X server, saved bytes are read back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

std::string text(WindowDriver& w, const std::string& js) { return w.run("return " + js + ";"); }

std::string waitFor(WindowDriver& w, const std::string& js, const std::string& want) {
  std::string got;
  w.spinUntil([&] { return (got = text(w, js)) == want; }, 20);
  return got;
}

// The row numbers the row headers show, in order, as JSON text.
const std::string kShownRows =
    "JSON.stringify([...document.querySelectorAll('.lattis-frzrowhdr .lattis-rh, .lattis-rowhdr .lattis-rh')]"
    ".filter((e) => e.checkVisibility()).map((e) => Number(e.textContent)).sort((a, b) => a - b))";

struct TempFile {
  fs::path dir, file;
  explicit TempFile(const std::string& name, const std::string& bytes) {
    char tmpl[] = "/tmp/qv-tools-XXXXXX";
    dir = ::mkdtemp(tmpl);
    file = dir / name;
    spit(file, bytes);
  }
  ~TempFile() { fs::remove_all(dir); }
};

void openOn(WindowDriver& w, const std::string& name) {
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == name + " — Quorvantile"; }, 30)) << windowTitle(w);
}

void saveAndWait(WindowDriver& w, const std::string& name) {
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "● " + name + " — Quorvantile"; }, 30)) << windowTitle(w);
  clickOn(w, "#qsave");
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == name + " — Quorvantile"; }, 30)) << windowTitle(w);
}

// Dates in column B, one quoted and one in a row without a line break at the end;
// other cells hold digits and dashes that the pattern must leave alone.
const std::string kDates =
    "id,date,note\r\n1,2024-01-31,a-b\r\n2,\"2023-12-01\",12-34\r\n3,x,2024-1-1\r\n4,1999-07-04,z";

TEST(DataTools, PatternReplaceAllWithAGroupReferenceChangesOnlyTheMatchingCells) {
  TempFile f("dates.csv", kDates);
  {
    WindowDriver w({"quorvantile", f.file.string()});
    openOn(w, "dates.csv");
    clickOn(w, cellSelector(1, 0));
    xdotool(w, {"key", "ctrl+h"});
    ASSERT_EQ(waitFor(w, "document.activeElement.className", "\"fb-find\""), "\"fb-find\"");
    clickOn(w, ".fb-regex");
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-regex').getAttribute('aria-pressed')", "\"true\""), "\"true\"");
    clickOn(w, ".fb-whole");
    clickOn(w, ".fb-find");
    // An unclosed group is an error in the bar, and finds nothing.
    xdotool(w, {"type", "--delay", "40", "(\\d{4}"});
    xdotool(w, {"key", "Return"});
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent.startsWith('正規表現が正しくありません')", "true"),
              "true");
    xdotool(w, {"type", "--delay", "40", ")-(\\d\\d)-(\\d\\d)"});
    ASSERT_EQ(waitFor(w, "document.querySelector('.fb-find').value", "\"(\\\\d{4})-(\\\\d\\\\d)-(\\\\d\\\\d)\""),
              "\"(\\\\d{4})-(\\\\d\\\\d)-(\\\\d\\\\d)\"");
    xdotool(w, {"key", "Return"});
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent", "\"1/3\""), "\"1/3\"");
    clickOn(w, ".fb-rep");
    xdotool(w, {"type", "--delay", "40", "$3.$2.$1"});
    ASSERT_EQ(waitFor(w, "document.querySelector('.fb-rep').value", "\"$3.$2.$1\""), "\"$3.$2.$1\"");
    clickOn(w, ".fb-repall");
    EXPECT_EQ(waitFor(w, "document.querySelector('.fb-info').textContent", "\"3件を置換\""), "\"3件を置換\"");
    saveAndWait(w, "dates.csv");
    EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
  }
  EXPECT_EQ(slurp(f.file), "id,date,note\r\n1,31.01.2024,a-b\r\n2,01.12.2023,12-34\r\n3,x,2024-1-1\r\n4,04.07.1999,z");
}

const std::string kOrders =
    "id,city,n\n1,東京,5\n2,大阪,\"7\"\n3,東京,9\n4,\"名古屋\",1\n5,大阪,2\n6,札幌,3\n";

TEST(DataTools, DuplicateRowsByAKeyColumnAreRemovedAfterTheQuestion) {
  TempFile f("orders.csv", kOrders);
  {
    WindowDriver w({"quorvantile", f.file.string()});
    openOn(w, "orders.csv");
    // One header row: the page opens with none, so set it from the grid.
    w.run("quorvantileGrid.setFreezeRows(1);");
    rightClickOn(w, ".lattis-ch[data-c=\"1\"]");
    w.answer({true});
    chooseMenuEntry(w, "重複行を削除…");
    saveAndWait(w, "orders.csv");
    ASSERT_EQ(w.dialogs().size(), 1u);
    EXPECT_NE(w.dialogs()[0].find("重複している 2 行を削除します"), std::string::npos) << w.dialogs()[0];
  }
  EXPECT_EQ(slurp(f.file), "id,city,n\n1,東京,5\n2,大阪,\"7\"\n4,\"名古屋\",1\n6,札幌,3\n");
}

TEST(DataTools, CtrlDFillsTheShownCellsBelowTheTopOneAsOneUndoStep) {
  TempFile f("fill.csv", "a,b\n1,x\n2,y\n3,z\n4,w\n");
  {
    WindowDriver w({"quorvantile", f.file.string()});
    openOn(w, "fill.csv");
    // The row holding y is hidden by a filter: it keeps its value.
    w.run("quorvantileGrid.setColFilter(1, { op: 'notcontains', value: 'y' });");
    EXPECT_EQ(waitFor(w, kShownRows, "\"[1,2,4,5]\""), "\"[1,2,4,5]\"");
    dragSelect(w, 1, 0, 4, 0);
    xdotool(w, {"key", "ctrl+d"});
    EXPECT_EQ(waitFor(w, "quorvantileGrid.source.get(4, 0)", "\"1\""), "\"1\"");
    EXPECT_EQ(text(w, "quorvantileGrid.source.get(2, 0)"), "\"2\"");
    // One undo step takes the whole fill back; the fill again, then save.
    xdotool(w, {"key", "ctrl+z"});
    EXPECT_EQ(waitFor(w, "quorvantileGrid.source.get(3, 0)", "\"3\""), "\"3\"");
    EXPECT_EQ(text(w, "quorvantileGrid.source.canUndo()"), "false");
    xdotool(w, {"key", "ctrl+d"});
    saveAndWait(w, "fill.csv");
  }
  EXPECT_EQ(slurp(f.file), "a,b\n1,x\n2,y\n1,z\n1,w\n");
}

// A picture of the whole screen where QV_SHOTS names a folder, for looking at.
void screenshot(WindowDriver& w, const std::string& name) {
  const char* dir = std::getenv("QV_SHOTS");
  if (!dir) return;
  const std::string path = std::string(dir) + "/" + name;
  std::vector<char*> argv{const_cast<char*>("import"), const_cast<char*>("-window"), const_cast<char*>("root"),
                          const_cast<char*>(path.c_str()), nullptr};
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, nullptr))
    return;
  int status = 0;
  w.spinUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
  g_spawn_close_pid(pid);
}



// Prices with a quoted one, an empty one, one with a unit and one that is no number.
const std::string kPrices =
    "商品,価格\r\nりんご,120\r\nみかん,\"80\"\r\nぶどう,450\r\nなし,\r\nもも,300円\r\nかき,120\r\nくり,不明\r\n";

TEST(DataTools, TheStatisticsPanelOfANumericColumn) {
  TempFile f("prices.csv", kPrices);
  WindowDriver w({"quorvantile", f.file.string()});
  openOn(w, "prices.csv");
  w.run("quorvantileGrid.setFreezeRows(1);");
  rightClickOn(w, ".lattis-ch[data-c=\"1\"]");
  chooseMenuEntry(w, "列の統計…");
  const std::string figures =
      "[...document.querySelectorAll('.lattis-statspanel .sp-figures dd')].map((e) => e.textContent).join('|')";
  // rows, empty, distinct (120, 80, 450, "", 300円, 不明), numbers, min, max, sum, mean
  EXPECT_EQ(waitFor(w, figures, "\"7|1|6|5|80|450|1,070|214\""), "\"7|1|6|5|80|450|1,070|214\"");
  EXPECT_EQ(text(w, "[...document.querySelectorAll('.lattis-statspanel .sp-value')].map((e) => e.textContent).join('|')"),
            "\"1202|801|4501|（空）1|300円1|不明1\"");
  EXPECT_EQ(text(w, "document.querySelectorAll('.lattis-statspanel .sp-bin').length"), "20");
  EXPECT_EQ(text(w, "document.querySelector('.lattis-statspanel .sp-progress').hidden"), "true");
  w.spinUntil([] { return false; }, 1);
  screenshot(w, "stats-panel.png");
  xdotool(w, {"key", "Escape"});
  EXPECT_EQ(waitFor(w, "document.querySelector('.lattis-statspanel').hidden", "true"), "true");
  EXPECT_EQ(windowTitle(w), "prices.csv — Quorvantile") << "the statistics change nothing";
}

TEST(DataTools, NumericConditionsAndTheValueListFilterRows) {
  TempFile f("prices.csv", kPrices);
  WindowDriver w({"quorvantile", f.file.string()});
  openOn(w, "prices.csv");
  w.run("quorvantileGrid.setFreezeRows(1);");
  rightClickOn(w, ".lattis-ch[data-c=\"1\"]");
  chooseMenuEntry(w, "この列でフィルタ…");
  ASSERT_EQ(waitFor(w, "document.activeElement.className", "\"fd-op\""), "\"fd-op\"");
  // ≧ is the eighth entry of the select; keys move through it.
  for (int i = 0; i < 7; ++i) xdotool(w, {"key", "Down"});
  ASSERT_EQ(waitFor(w, "document.querySelector('.fd-op').value", "\"ge\""), "\"ge\"");
  clickOn(w, ".fd-val");
  xdotool(w, {"type", "--delay", "60", "120"});
  ASSERT_EQ(waitFor(w, "document.querySelector('.fd-val').value", "\"120\""), "\"120\"");
  xdotool(w, {"key", "Return"});
  // 120, 450, 300円 and 120 read as numbers of at least 120; 80, the empty cell and 不明 go.
  EXPECT_EQ(waitFor(w, kShownRows, "\"[1,2,4,6,7]\""), "\"[1,2,4,6,7]\"");
  // The value list: pick 不明 and 80 out of the column's values.
  rightClickOn(w, ".lattis-ch[data-c=\"1\"]");
  chooseMenuEntry(w, "この列でフィルタ…（設定中）");
  ASSERT_EQ(waitFor(w, "document.activeElement.className", "\"fd-op\""), "\"fd-op\"");
  for (int i = 0; i < 4; ++i) xdotool(w, {"key", "Down"});
  ASSERT_EQ(waitFor(w, "document.querySelector('.fd-op').value", "\"values\""), "\"values\"");
  EXPECT_EQ(waitFor(w, "document.querySelectorAll('.fd-item').length", "6"), "6");
  EXPECT_EQ(text(w, "document.querySelector('.fd-item').textContent"), "\"1202\"");
  clickOn(w, ".fd-item:nth-child(2) input");
  clickOn(w, ".fd-item:nth-child(6) input");
  w.spinUntil([] { return false; }, 1);
  screenshot(w, "value-list.png");
  clickOn(w, ".fd-ok");
  EXPECT_EQ(waitFor(w, kShownRows, "\"[1,3,8]\""), "\"[1,3,8]\"");
}

// Ten million rows: the value list is counted under the page's busy note,
// and the statistics, gathered in pieces behind a progress bar, stop at a
// press on 中止 and change nothing.
TEST(DataTools, ALargeColumnIsCountedUnderANoteAndItsStatisticsStop) {
  std::string rows;
  rows.reserve(40'000'000);
  for (int r = 0; r < 10'000'000; ++r) rows += std::to_string(r % 997) + "\n";
  TempFile f("many.csv", rows);
  rows = std::string();
  WindowDriver w({"quorvantile", f.file.string()});
  openOn(w, "many.csv");
  w.run("window.qvNotes = []; const t = document.getElementById('busytext');"
        "new MutationObserver(() => qvNotes.push(t.textContent)).observe(t, { childList: true, characterData: true, subtree: true });");
  rightClickOn(w, ".lattis-ch[data-c=\"0\"]");
  chooseMenuEntry(w, "この列でフィルタ…");
  ASSERT_EQ(waitFor(w, "document.activeElement.className", "\"fd-op\""), "\"fd-op\"");
  w.run("const s = document.querySelector('.fd-op'); s.value = 'values'; s.dispatchEvent(new Event('change'));");
  EXPECT_EQ(waitFor(w, "document.querySelectorAll('.fd-item').length", "997"), "997");
  EXPECT_EQ(text(w, "qvNotes.includes('値を数えています…')"), "true");
  EXPECT_EQ(waitFor(w, "document.getElementById('busy').hidden", "true"), "true");
  xdotool(w, {"key", "Escape"});
  ASSERT_EQ(waitFor(w, "document.querySelector('.lattis-filterdlg').style.display", "\"none\""), "\"none\"");

  rightClickOn(w, ".lattis-ch[data-c=\"0\"]");
  chooseMenuEntry(w, "列の統計…");
  ASSERT_TRUE(w.spinUntil([&] { return text(w, "document.querySelector('.lattis-statspanel .sp-progress')?.value > 0") == "true"; }, 20));
  EXPECT_EQ(text(w, "document.querySelector('.lattis-statspanel .sp-progress').max"), "10000000");
  clickOn(w, ".lattis-statspanel .sp-stop");
  EXPECT_EQ(waitFor(w, "document.querySelector('.lattis-statspanel .sp-note')?.textContent", "\"中止しました\""),
            "\"中止しました\"");
  w.spinUntil([] { return false; }, 1);
  EXPECT_EQ(text(w, "document.querySelectorAll('.lattis-statspanel .sp-col').length"), "0") << "no figures after 中止";
  EXPECT_EQ(text(w, "document.querySelector('.lattis-statspanel .sp-progress').hidden"), "true");
  EXPECT_EQ(windowTitle(w), "many.csv — Quorvantile");
}

}  // namespace
}  // namespace qv::host
