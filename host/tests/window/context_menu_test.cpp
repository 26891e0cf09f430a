// The grid's context menu and header presses in the real window under Xvfb:
// real mouse buttons through the X server, and the bytes on disk afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

std::string menuLabels(WindowDriver& w) {
  return w.run("return [...document.querySelectorAll('.lattis-menu > *')].map((e) => e.textContent || '-').join('|');");
}

gboolean countMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer count) {
  ++*static_cast<int*>(count);
  return TRUE;  // and show nothing
}

class ContextMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-menu-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ContextMenu, ARightClickOnACellOpensTheGridsMenuNotTheViews) {
  const fs::path file = dir_ / "a.csv";
  spit(file, "x,y\n1,2\n3,4\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  int viewMenus = 0;
  g_signal_connect(w.view(), "context-menu", G_CALLBACK(countMenu), &viewMenus);
  rightClickOn(w, cellSelector(2, 1));
  ASSERT_TRUE(w.spinUntil([&] { return w.run("return !!document.querySelector('.lattis-menu');") == "true"; }, 10));
  EXPECT_EQ(menuLabels(w), "\"コピー|切り取り|貼り付け|-|上に行を挿入|下に行を挿入|末尾に行を追加|行を削除|列を左へ移動|左に列を挿入|末尾に列を追加|列を削除|-\"");
  // The right click selected the cell it landed on.
  EXPECT_EQ(w.run("return document.querySelector('.lattis-corner').textContent;"), "\"B3\"");
  // A press outside the menu closes it.
  clickOn(w, cellSelector(1, 0));
  EXPECT_TRUE(w.spinUntil([&] { return w.run("return !document.querySelector('.lattis-menu');") == "true"; }, 10));
  EXPECT_EQ(viewMenus, 0);
}

// Off the cells the page leaves the right click to the view, whose menu would
// offer only going back, forward and reloading (which drops the document):
// nothing shows.
TEST_F(ContextMenu, ARightClickBesideTheCellsShowsNoReload) {
  const fs::path file = dir_ / "a.csv";
  spit(file, "x,y\n1,2\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  const auto below = onScreen(w, cellSelector(1, 0));
  xdotool(w, pointerTo(below.first, below.second + 200, {"click", "3"}));
  w.spinUntil([] { return false; }, 1);
  bool shown = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_WINDOW(l->data) && GTK_WINDOW(l->data) != w.window() && gtk_widget_get_visible(GTK_WIDGET(l->data))) shown = true;
  g_list_free(all);
  EXPECT_FALSE(shown) << "a menu window is shown";
  EXPECT_EQ(w.run("return !!document.querySelector('.lattis-menu');"), "false");
}

TEST_F(ContextMenu, DeletingARowFromItsNumberRemovesExactlyItsBytes) {
  const fs::path file = dir_ / "rows.csv";
  spit(file, "id,name\r\n1,\"a\r\nb\"\r\n2,c\r\n3,d");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "rows.csv — Quorvantile"));
  rightClickOn(w, ".lattis-rh[data-r=\"1\"]");
  chooseMenuEntry(w, "行を削除");
  ASSERT_TRUE(waitForTitle(w, "● rows.csv — Quorvantile"));
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "rows.csv — Quorvantile"));
  EXPECT_EQ(slurp(file), "id,name\r\n2,c\r\n3,d");
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// Shift_JIS: 名前,値 / う,3 / あ,1 / い,2. A file opens with no header rows,
// so the first row is sorted too (名 after the kana).
TEST_F(ContextMenu, ASortFromAColumnLetterUndoneSavesTheOriginalBytes) {
  const std::string header = "\x96\xbc\x91\x4f,\x92\x6c\r\n";
  const std::string original = header + "\x82\xa4,3\r\n\x82\xa0,1\r\n\x82\xa2,2\r\n";
  const fs::path file = dir_ / "sjis.csv";
  spit(file, original);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "sjis.csv — Quorvantile"));
  rightClickOn(w, ".lattis-ch[data-c=\"0\"]");
  chooseMenuEntry(w, "昇順でソート");
  ASSERT_TRUE(waitForTitle(w, "● sjis.csv — Quorvantile"));
  const auto column = [&] {
    return w.run("return [...document.querySelectorAll('.lattis-cell[data-c=\"0\"]')].filter((e) => e.checkVisibility())"
                 ".sort((x, y) => x.dataset.r - y.dataset.r).map((e) => e.textContent).join();");
  };
  EXPECT_EQ(column(), "\"あ,い,う,名前\"");

  rightClickOn(w, cellSelector(1, 1));
  chooseMenuEntry(w, "元に戻す");
  ASSERT_TRUE(waitForTitle(w, "sjis.csv — Quorvantile"));
  EXPECT_EQ(column(), "\"名前,う,あ,い\"");
  // A clean document is saved from the menu (the quick button is off), and
  // the whole file is written: what another program put there is asked
  // about first ("はい"), then goes.
  spit(file, "changed on disk");
  w.answer({true});
  clickOn(w, "#menubtn");
  clickOn(w, "#save");
  EXPECT_TRUE(w.spinUntil([&] { return slurp(file) == original; }, 30)) << slurp(file);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"このファイルは他のプログラムによって変更されています。上書きしますか？"});
}

TEST_F(ContextMenu, ADragAcrossRowNumbersSelectsTheRows) {
  const fs::path file = dir_ / "a.csv";
  spit(file, "x,y,z\n1,2,3\n4,5,6\n7,8,9\n10,11,12\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  const auto from = onScreen(w, ".lattis-rh[data-r=\"1\"]");
  const auto to = onScreen(w, ".lattis-rh[data-r=\"3\"]");
  xdotool(w, pointerTo(from.first, from.second, {"mousedown", "1"}));
  xdotool(w, pointerTo(to.first, to.second - 5));
  xdotool(w, pointerTo(to.first, to.second, {"mouseup", "1"}));
  const auto shown = [&](const std::string& selector, const std::string& what) {
    return w.run("return [...document.querySelectorAll('" + selector + "')].filter((e) => e.checkVisibility())" + what + ";");
  };
  EXPECT_EQ(shown(".lattis-rh.sel", ".map((e) => e.dataset.r).join(',')"), "\"1,2,3\"");
  EXPECT_EQ(shown(".lattis-ch.sel", ".length"), "3");
  EXPECT_EQ(w.run("return document.querySelector('.lattis-corner').textContent;"), "\"A2\"");
}

}  // namespace
}  // namespace qv::host
