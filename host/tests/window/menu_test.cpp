// The menu's features in the real window under Xvfb: the page's alerts and
// questions as the window's own message dialogs, the recent list and the
// first-launch bar across a restart (see window_tests.sh), the help manual
// handed to the desktop's viewer, and a merge through the window's open dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "assets/assets.h"
#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }  // texts here need no escapes

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-menu-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::string label(GtkDialog* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

bool waitUntilShown(WindowDriver& w, const std::string& selector) {
  for (int i = 0; i < 300; ++i) {
    if (w.run("return document.querySelector('" + selector + "')?.checkVisibility() === true;") == "true") return true;
    w.spinUntil([] { return false; }, 0.1);
  }
  return false;
}

TEST_F(Menu, AlertsAndQuestionsAreTheWindowsOwnDialogs) {
  const std::string missing = (dir_ / "missing.csv").string();
  WindowDriver w({"quorvantile", missing}, {}, false);
  ASSERT_TRUE(w.spinUntil([&] { return !w.dialogs().empty(); }, 30));
  GtkDialog* alert = w.shownMessage();
  ASSERT_TRUE(alert);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(alert)), "Quorvantile");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(alert)));
  EXPECT_EQ(label(alert, GTK_RESPONSE_CLOSE), "閉じる");
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"ファイルを開けませんでした:\n" + missing + "\nNo such file or directory (os error 2)"});
  clickWidget(w, gtk_dialog_get_widget_for_response(alert, GTK_RESPONSE_CLOSE));
  ASSERT_TRUE(w.spinUntil([&] { return w.shownMessage() == nullptr; }, 30));

  const struct {
    int button;
    const char* answer;
  } questions[] = {{GTK_RESPONSE_YES, "true"}, {GTK_RESPONSE_NO, "false"}};
  for (const auto& q : questions) {
    // Not through run(): its reply would wait behind the question.
    const char* ask = "window.qvAnswer = confirm('続けますか？');";
    webkit_web_view_evaluate_javascript(w.view(), ask, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::size_t seen = w.dialogs().size();
    ASSERT_TRUE(w.spinUntil([&] { return w.dialogs().size() > seen; }, 30));
    GtkDialog* question = w.shownMessage();
    ASSERT_TRUE(question);
    EXPECT_EQ(label(question, GTK_RESPONSE_YES), "はい");
    EXPECT_EQ(label(question, GTK_RESPONSE_NO), "いいえ");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(question)), "Quorvantile");
    clickWidget(w, gtk_dialog_get_widget_for_response(question, q.button));
    ASSERT_TRUE(w.spinUntil([&] { return w.shownMessage() == nullptr; }, 30));
    EXPECT_EQ(w.run("return window.qvAnswer;"), q.answer);
  }
  EXPECT_EQ(w.dialogs().back(), "続けますか？");
}

// Leaving a page that asks first gives the window's own question, in the
// page's words: "いいえ" keeps the page, "はい" lets it go (here by a reload).
TEST_F(Menu, TheLeavePageQuestionIsTheWindowsOwn) {
  WindowDriver w;
  w.answering(false);
  w.run("window.qvStayed = true; addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });");
  clickOn(w, "#fname");  // the web view asks only once the user acted on the page
  for (const int button : {GTK_RESPONSE_NO, GTK_RESPONSE_YES}) {
    const std::size_t seen = w.dialogs().size();
    webkit_web_view_reload(w.view());
    ASSERT_TRUE(w.spinUntil([&] { return w.dialogs().size() > seen; }, 30));
    EXPECT_EQ(w.dialogs().back(), "未保存の変更があります。閉じますか？");
    GtkDialog* question = w.shownMessage();
    ASSERT_TRUE(question);
    EXPECT_EQ(label(question, GTK_RESPONSE_NO), "いいえ");
    clickWidget(w, gtk_dialog_get_widget_for_response(question, button));
    ASSERT_TRUE(w.spinUntil([&] { return w.shownMessage() == nullptr; }, 30));
    if (button == GTK_RESPONSE_NO) {
      EXPECT_EQ(w.run("return window.qvStayed === true;"), "true");
    } else {
      EXPECT_TRUE(w.spinUntil([&] { return windowTitle(w) == "(未オープン) — Quorvantile" && !webkit_web_view_is_loading(w.view()); }, 30));
      EXPECT_EQ(w.run("return window.qvStayed === undefined;"), "true");
    }
  }
}

// Each start opens one file from its command line; the next start lists
// both, newest first, and opens one from the list. The first-launch bar shows
// until it is dismissed, and never again.
TEST_F(Menu, RecentFilesAndFirstLaunch) {
  if (!std::getenv("QV_STORAGE_MARK")) GTEST_SKIP() << "run by window_tests.sh";
  const fs::path shared = fs::temp_directory_path() / (std::string("qv-recent-") + std::getenv("QV_STORAGE_MARK"));
  fs::create_directories(shared);
  spit(shared / "a.csv", "a,1\n");
  spit(shared / "b.csv", "b,2\n");
  for (const char* name : {"a.csv", "b.csv"}) {
    WindowDriver w({"quorvantile", (shared / name).string()});
    ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == std::string(name) + " — Quorvantile"; }, 30));
    if (std::string(name) == "a.csv") {
      ASSERT_TRUE(waitUntilShown(w, "#firstlaunch"));
      clickOn(w, "#flclose");
      EXPECT_TRUE(w.spinUntil([&] { return w.run("return document.getElementById('firstlaunch').hidden;") == "true"; }, 10));
      EXPECT_EQ(w.run("return localStorage.getItem('qv-seen-launch');"), "\"1\"");
    }
  }
}

TEST_F(Menu, RecentFilesAndFirstLaunchAfterRestart) {
  if (!std::getenv("QV_STORAGE_MARK")) GTEST_SKIP() << "run by window_tests.sh";
  const fs::path shared = fs::temp_directory_path() / (std::string("qv-recent-") + std::getenv("QV_STORAGE_MARK"));
  WindowDriver w;
  clickOn(w, "#menubtn");
  ASSERT_TRUE(waitUntilShown(w, "#recentlist .fm-link"));
  // Later tests of the first run opened files of their own: only the order
  // of these two is known.
  EXPECT_EQ(w.run("return [...document.querySelectorAll('#recentlist .fm-link')]"
                  ".filter((e) => e.title.startsWith(" + quoted(shared.string() + "/") + "))"
                  ".map((e) => [e.textContent, e.title]);"),
            "[[\"b.csv\"," + quoted((shared / "b.csv").string()) + "],[\"a.csv\"," + quoted((shared / "a.csv").string()) + "]]");
  EXPECT_EQ(w.run("return document.getElementById('firstlaunch').hidden;"), "true");
  clickOn(w, "#recentlist .fm-link[title=\"" + (shared / "a.csv").string() + "\"]");
  EXPECT_TRUE(w.spinUntil([&] { return windowTitle(w) == "a.csv — Quorvantile"; }, 30)) << windowTitle(w);
  EXPECT_EQ(w.run("return document.getElementById('floatmenu').hidden;"), "true");
  fs::remove_all(shared);
}

TEST_F(Menu, HelpGoesToThePrivateFolderAndTheDesktopsViewer) {
  const char* copy = std::getenv("QV_VIEWER_COPY");
  if (!copy) GTEST_SKIP() << "run by window_tests.sh";
  fs::remove(copy);
  WindowDriver w;
  ASSERT_TRUE(waitUntilShown(w, "#help"));
  clickOn(w, "#help");
  ASSERT_TRUE(w.spinUntil([&] { return fs::exists(copy); }, 60));
  const auto manual = lookupAsset("/help.pdf");
  ASSERT_TRUE(manual);
  EXPECT_EQ(manual->contentType, "application/pdf");
  EXPECT_EQ(slurp(copy), manual->body);
  EXPECT_EQ(slurp(w.platform().privateTempDirectory() + "/quorvantile-help.pdf"), manual->body);
  FILE* info = ::popen(("pdfinfo '" + std::string(copy) + "'").c_str(), "r");
  ASSERT_TRUE(info);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, info)) text += buf;
  ::pclose(info);
  EXPECT_NE(text.find("Pages:           4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(A4)"), std::string::npos) << text;
}

// Answers a file chooser with a file, noting its title and filters.
struct OpenAnswer {
  std::string path;
  bool seen = false;
  std::string title;
  std::vector<std::string> filters;
};

gboolean answerOpen(gpointer data) {
  auto& a = *static_cast<OpenAnswer*>(data);
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    if (!a.seen) {
      a.title = gtk_window_get_title(GTK_WINDOW(l->data)) ?: "";
      GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(l->data));
      for (GSList* f = filters; f; f = f->next) a.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      g_slist_free(filters);
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(l->data), a.path.c_str());
    } else {
      // Only once the chooser holds the file: it may need a moment.
      gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(l->data));
      if (chosen && a.path == chosen) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
      else gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(l->data), a.path.c_str());
      g_free(chosen);
    }
    a.seen = true;
  }
  g_list_free(all);
  return G_SOURCE_CONTINUE;
}

// What the window shows in a box of the page, as the X server holds it.
std::vector<guchar> pixelsOf(WindowDriver& w, const std::string& box) {
  int x = 0, y = 0, wd = 0, ht = 0;
  if (std::sscanf(box.c_str(), "[%d,%d,%d,%d]", &x, &y, &wd, &ht) != 4) return {};
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(GTK_WIDGET(w.view())), x, y, wd, ht);
  if (!shot) return {};
  std::vector<guchar> px(gdk_pixbuf_get_pixels(shot), gdk_pixbuf_get_pixels(shot) + gdk_pixbuf_get_byte_length(shot));
  g_object_unref(shot);
  return px;
}

// The merge's chooser is the window's own open dialog (the CSV filter, the
// Japanese title), the other file's rows arrive with their own bytes (quotes
// included) and this file's line breaks, the result is told over the grid and
// status bar that already show them, and Ctrl+S from the grid writes them.
TEST_F(Menu, AMergeThroughTheWindowsOpenDialogIsSavedByCtrlS) {
  const fs::path file = dir_ / "a.csv", other = dir_ / "other.csv";
  spit(file, "a,b\r\nc,d");
  spit(other, "x,y\n1,\"2\"\n\"3\",4\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "a.csv — Quorvantile"; }, 30));
  OpenAnswer answer{other.string()};
  const Repeat answering(50, answerOpen, &answer);
  clickOn(w, "#menubtn");
  // The row the merge fills and the status bar's size, as drawn before it.
  const std::string boxes = w.run(
      "const box = (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); };"
      "const [x, y, wd, ht] = box(document.querySelector('" + cellSelector(1, 0) + "'));"
      "return [[x, y + ht, wd, ht], box(document.getElementById('dims'))];");
  const std::string rowBox = boxes.substr(1, boxes.find(']') - 0), dimsBox = boxes.substr(boxes.find("],[") + 2);
  const std::vector<guchar> rowBefore = pixelsOf(w, rowBox), dimsBefore = pixelsOf(w, dimsBox);
  ASSERT_FALSE(rowBefore.empty());
  w.answering(false);
  clickOn(w, "#merge");
  // The question, once the driver has noted it, is answered here.
  ASSERT_TRUE(w.spinUntil([&] { return w.dialogs().size() == 1 && w.shownMessage(); }, 60)) << answer.seen;
  gtk_dialog_response(w.shownMessage(), GTK_RESPONSE_YES);
  ASSERT_TRUE(w.spinUntil([&] { return w.dialogs().size() == 2 && w.shownMessage(); }, 60)) << w.dialogs().size();
  EXPECT_EQ(w.dialogs(), (std::vector<std::string>{
                             "other.csv の 2 行を末尾に追加しますか？\n（先頭 1 行はヘッダとして除外・値のバイトは変わりません）",
                             "2 行を末尾に追加しました"}));
  EXPECT_EQ(answer.title, "開く");
  EXPECT_EQ(answer.filters, std::vector<std::string>{"CSV"});
  // While the result is told, the page's thread waits: what shows is what
  // was drawn before it, and that is what the page shows once it is closed.
  w.spinUntil([] { return false; }, 0.3);
  const std::vector<guchar> rowTold = pixelsOf(w, rowBox), dimsTold = pixelsOf(w, dimsBox);
  gtk_dialog_response(w.shownMessage(), GTK_RESPONSE_CLOSE);
  w.answering(true);
  w.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  w.spinUntil([] { return false; }, 0.3);
  EXPECT_NE(pixelsOf(w, rowBox), rowBefore);
  EXPECT_NE(pixelsOf(w, dimsBox), dimsBefore);
  EXPECT_TRUE(pixelsOf(w, rowBox) == rowTold) << "the appended row was not drawn under the alert";
  EXPECT_TRUE(pixelsOf(w, dimsBox) == dimsTold) << "the status bar was not drawn under the alert";
  EXPECT_TRUE(w.spinUntil([&] { return windowTitle(w) == "● a.csv — Quorvantile"; }, 30)) << windowTitle(w);
  clickOn(w, cellSelector(0, 0));
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "a.csv — Quorvantile"; }, 30)) << windowTitle(w);
  EXPECT_EQ(slurp(file), "a,b\r\nc,d\r\n1,\"2\"\r\n\"3\",4\r\n");
  EXPECT_EQ(w.run("return document.getElementById('dims').textContent;"), "\"4 × 2\"");
}

// The shown list a select dropped down: the window's own menu, or null.
GtkMenu* openList() {
  GtkMenu* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) && GTK_IS_MENU(child)) found = GTK_MENU(child);
  }
  g_list_free(tops);
  return found;
}

std::vector<GtkWidget*> entriesOf(GtkMenu* menu) {
  std::vector<GtkWidget*> out;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(items);
  return out;
}

// The theme's list, opened by a click on its select: every entry shown
// whole on the screen, in the page's colours; an entry is chosen by a
// click, by the arrows and Enter, and by typing, each once with one change
// event; Escape keeps the value.
TEST_F(Menu, TheThemeListShowsEveryEntryAndTakesClicksAndKeys) {
  WindowDriver w;
  w.run("document.getElementById('firstlaunch').hidden = true;"
        "window.qvChanges = []; document.getElementById('theme').addEventListener('change', (e) => qvChanges.push(e.target.value));");
  clickOn(w, "#menubtn");
  ASSERT_TRUE(waitUntilShown(w, "#theme"));
  const auto open = [&] {
    clickOn(w, "#theme");
    EXPECT_TRUE(w.spinUntil([] { return openList() != nullptr; }, 10)) << "no list";
    w.spinUntil([] { return false; }, 0.3);
    return openList();
  };
  const auto closed = [&] { return w.spinUntil([] { return openList() == nullptr; }, 10); };
  const auto value = [&] { return w.run("return [document.getElementById('theme').value, document.body.dataset.theme];"); };
  // The entries' text colour, as the toolkit draws it.
  const auto ink = [](GtkWidget* entry) {
    GdkRGBA c;
    gtk_style_context_get_color(gtk_widget_get_style_context(gtk_bin_get_child(GTK_BIN(entry))), GTK_STATE_FLAG_NORMAL, &c);
    return std::vector<int>{int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
  };

  GtkMenu* menu = open();
  ASSERT_TRUE(menu);
  const std::vector<GtkWidget*> entries = entriesOf(menu);
  std::vector<std::string> labels;
  for (GtkWidget* e : entries) labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(e)));
  EXPECT_EQ(labels, (std::vector<std::string>{"OS規定", "ライト", "ダーク", "quiet"}));
  GtkWidget* shell = gtk_widget_get_toplevel(GTK_WIDGET(menu));
  int sx = 0, sy = 0;
  gdk_window_get_origin(gtk_widget_get_window(shell), &sx, &sy);
  const int sw = gtk_widget_get_allocated_width(shell), sh = gtk_widget_get_allocated_height(shell);
  EXPECT_TRUE(sx >= 0 && sy >= 0 && sx + sw <= 1280 && sy + sh <= 800) << sx << "," << sy << " " << sw << "x" << sh;
  for (GtkWidget* e : entries) {
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(e, shell, 0, 0, &x, &y));
    const int h = gtk_widget_get_allocated_height(e);
    EXPECT_TRUE(h >= 16 && y >= 0 && y + h <= sh) << gtk_menu_item_get_label(GTK_MENU_ITEM(e)) << " at " << y << "+" << h
                                                  << " in a list of " << sh;
  }
  clickWidget(w, entries[3]);
  ASSERT_TRUE(closed());
  EXPECT_TRUE(w.spinUntil([&] { return value() == R"(["quiet","quiet"])"; }, 10)) << value();

  // The page's quiet ink; then Up and Enter from the chosen entry.
  menu = open();
  ASSERT_TRUE(menu);
  EXPECT_EQ(ink(entriesOf(menu)[0]), (std::vector<int>{0x3a, 0x3a, 0x36}));
  xdotool(w, {"key", "Up", "Return"});
  ASSERT_TRUE(closed());
  EXPECT_TRUE(w.spinUntil([&] { return value() == R"(["dark","dark"])"; }, 10)) << value();

  // The dark ink; typing goes to the entry the letters begin.
  menu = open();
  ASSERT_TRUE(menu);
  EXPECT_EQ(ink(entriesOf(menu)[0]), (std::vector<int>{0xdd, 0xe1, 0xe6}));
  xdotool(w, {"type", "qu"});
  xdotool(w, {"key", "Return"});
  ASSERT_TRUE(closed());
  EXPECT_TRUE(w.spinUntil([&] { return value() == R"(["quiet","quiet"])"; }, 10)) << value();

  ASSERT_TRUE(open());
  xdotool(w, {"key", "Up", "Up", "Escape"});
  ASSERT_TRUE(closed());
  w.spinUntil([] { return false; }, 0.3);
  EXPECT_EQ(value(), R"(["quiet","quiet"])");
  EXPECT_EQ(w.run("return qvChanges;"), R"(["quiet","dark","quiet"])");
}

}  // namespace
}  // namespace qv::host
