// Files that are not comma-separated in the real window under Xvfb: a tab
// file opened, edited and saved byte for byte, the menu's delimiter select
// re-reading the same bytes, and a semicolon file exported with commas.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

class Delimiter : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-delim-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

bool waitForTitle(WindowDriver& w, const std::string& want) {
  return w.spinUntil([&] { return windowTitle(w) == want; }, 30);
}

std::string textOf(WindowDriver& w, const std::string& id) {
  return w.run("return document.getElementById('" + id + "').textContent;");
}

// Whether a select's option list shows: the window's own menu, in a popup
// window of its own.
bool optionListShown() {
  bool shown = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    if (gtk_window_get_window_type(GTK_WINDOW(top)) != GTK_WINDOW_POPUP || !gtk_widget_get_visible(top)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    shown |= child && GTK_IS_MENU(child);
  }
  g_list_free(all);
  return shown;
}

// Picks an option of a select as a user does: a click opens its option
// list, the arrow keys move to the option, Return chooses it.
void chooseOption(WindowDriver& w, const std::string& selector, const std::string& label) {
  const std::string js = "const s = document.querySelector('" + selector + "'); return [s.selectedIndex, "
                         "[...s.options].findIndex((o) => o.textContent === '" + label + "')];";
  int from = -1, to = -1;
  ASSERT_EQ(std::sscanf(w.run(js).c_str(), "[%d,%d]", &from, &to), 2);
  ASSERT_GE(to, 0) << "no option " << label;
  clickOn(w, selector);
  ASSERT_TRUE(w.spinUntil(optionListShown, 10)) << "the option list of " << selector << " did not show";
  w.spinUntil([] { return false; }, 0.3);
  for (int i = from; i != to; i += to > from ? 1 : -1) xdotool(w, {"key", to > from ? "Down" : "Up"});
  xdotool(w, {"key", "Return"});
  ASSERT_TRUE(w.spinUntil([] { return !optionListShown(); }, 10));
}

// Answers the save chooser with a path.
struct SaveAnswer {
  std::string path;
  bool seen = false;
};

gboolean answerSave(gpointer data) {
  auto& a = *static_cast<SaveAnswer*>(data);
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(l->data);
    if (!a.seen) {
      a.seen = true;
      const fs::path p(a.path);
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_ACCEPT);
    }
  }
  g_list_free(all);
  return G_SOURCE_CONTINUE;
}

TEST_F(Delimiter, ATabFileIsATableEditedByteForByteAndReadAgainByTheMenu) {
  const std::string before = "id\tname\tnote\r\n1\tSmith, John\t\"a\tb\"\r\n2\tDoe\tx, y\r\n";
  const fs::path file = dir_ / "people.tsv";
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "people.tsv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(textOf(w, "delim"), "\"区切り: タブ\"");
  EXPECT_EQ(textOf(w, "dims"), "\"3 × 3\"");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(1, 1) + "')?.textContent;"), "\"Smith, John\"");

  typeInto(w, 2, 1, "Roe; Jane");
  ASSERT_TRUE(waitForTitle(w, "● people.tsv — Quorvantile")) << windowTitle(w);
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "people.tsv — Quorvantile")) << windowTitle(w);
  const std::string saved = "id\tname\tnote\r\n1\tSmith, John\t\"a\tb\"\r\n2\tRoe; Jane\tx, y\r\n";
  EXPECT_EQ(slurp(file), saved);

  // Read as commas from the menu: the same bytes, another table.
  clickOn(w, "#menubtn");
  chooseOption(w, "#delimsel", "カンマ");
  ASSERT_TRUE(w.spinUntil([&] { return textOf(w, "delim") == "\"区切り: カンマ\""; }, 10)) << textOf(w, "delim");
  EXPECT_EQ(textOf(w, "dims"), "\"3 × 2\"");  // "1\tSmith" and " John\t\"a\tb\"", "2\tRoe; Jane\tx" and " y"
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(1, 0) + "')?.textContent;"), "\"1\\tSmith\"");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(2, 0) + "')?.textContent;"),
            "\"2\\tRoe; Jane\\tx\"");
  chooseOption(w, "#delimsel", "自動");
  ASSERT_TRUE(w.spinUntil([&] { return textOf(w, "delim") == "\"区切り: タブ\""; }, 10)) << textOf(w, "delim");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(2, 1) + "')?.textContent;"), "\"Roe; Jane\"");
  EXPECT_EQ(slurp(file), saved);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

TEST_F(Delimiter, ASemicolonFileExportedWithCommas) {
  const std::string before = "Artikel;Preis;Notiz\r\nÄpfel;1,49;\"sagt \"\"gut\"\"\"\r\nBirnen;2,99;\"a;b\"\r\n";
  const fs::path file = dir_ / "preise.csv", out = dir_ / "comma.csv";
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "preise.csv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(textOf(w, "delim"), "\"区切り: セミコロン(推定)\"");
  clickOn(w, "#menubtn");
  clickOn(w, "#convsave");
  chooseOption(w, "#cvddelim", "カンマ");
  SaveAnswer answer{out.string()};
  Repeat repeat(100, answerSave, &answer);
  clickOn(w, "#cvdgo");
  ASSERT_TRUE(w.spinUntil([&] { return fs::exists(out) && !fs::is_empty(out); }, 30));
  EXPECT_EQ(slurp(out), "Artikel,Preis,Notiz\r\nÄpfel,\"1,49\",\"sagt \"\"gut\"\"\"\r\nBirnen,\"2,99\",a;b\r\n");
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(windowTitle(w), "preise.csv — Quorvantile");
}

// A Shift_JIS file split by pipes, whose ポ (83 7C) ends in a pipe's byte:
// every cell reads whole, and a cell typed with a pipe is saved quoted, the
// other bytes as they were.
TEST_F(Delimiter, AShiftJisPipeFileReadsWholeAndSavesOneCell) {
  // 品名|ポテト / ポ|ソース / 表|タ
  const std::string before =
      "\x95\x69\x96\xBC|\x83\x7C\x83\x65\x83\x67\r\n\x83\x7C|\x83\x5C\x81\x5B\x83\x58\r\n\x95\x5C|\x83\x5E\r\n";
  const fs::path file = dir_ / "items.txt";
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "items.txt — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(textOf(w, "delim"), "\"区切り: パイプ(推定)\"");
  EXPECT_EQ(textOf(w, "dims"), "\"3 × 2\"");
  std::string cells = "return [";
  for (const auto& [r, c] : {std::pair{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}})
    cells += "document.querySelector('" + cellSelector(r, c) + "')?.textContent, ";
  EXPECT_EQ(w.run(cells + "];"), "[\"ポテト\",\"ポ\",\"ソース\",\"表\",\"タ\"]");
  typeInto(w, 2, 0, "x|y");
  ASSERT_TRUE(waitForTitle(w, "● items.txt — Quorvantile")) << windowTitle(w);
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "items.txt — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(slurp(file), before.substr(0, before.size() - 7) + "\"x|y\"|\x83\x5E\r\n");
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// EUC-JP bytes read as Shift_JIS by detection: the status bar offers the
// other reading, and one click re-opens the same bytes in it.
TEST_F(Delimiter, TheHintReopensInTheLikelierEncoding) {
  const fs::path file = dir_ / "euc.csv";
  spit(file, "\xBE\xA6\xC9\xCA\xCC\xBE,\xB2\xC1\xB3\xCA\n\xC5\xEC\xB5\xFE,120\n");  // 商品名,価格 / 東京,120
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "euc.csv — Quorvantile")) << windowTitle(w);
  EXPECT_EQ(textOf(w, "openhint"), "\"EUC-JP の可能性があります — EUC-JP で開き直す\"");
  clickOn(w, "#hintreopen");
  ASSERT_TRUE(w.spinUntil([&] { return textOf(w, "enc") == "\"euc-jp(手動)\""; }, 10)) << textOf(w, "enc");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(1, 0) + "')?.textContent;"), "\"東京\"");
  EXPECT_EQ(w.run("return [document.getElementById('openhint').hidden, document.getElementById('encsel').value];"),
            "[true,\"euc-jp\"]");
  EXPECT_EQ(slurp(file), "\xBE\xA6\xC9\xCA\xCC\xBE,\xB2\xC1\xB3\xCA\n\xC5\xEC\xB5\xFE,120\n");
}

}  // namespace
}  // namespace qv::host
