// Characters a Shift_JIS file cannot hold, in the real window: an undo that
// would write "?" into the bytes asks first, and the save's question offers
// the characters' usual forms; answered with the pointer and the keyboard
// through the X server, and checked by the bytes on disk. Then cells the
// bytes cannot take an edit in, or only by replacing everything after an
// unclosed quote, and a field that begins with a byte-order mark's bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// 東,1 / a,b in Shift_JIS.
const std::string kFile = "\x93\x8c,1\r\na,b\r\n";

class Lossy : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-lossy-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    file_ = dir_ / "s.csv";
    spit(file_, kFile);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, file_;
};

// The cell's text as drawn (panes not in use keep their last drawing, hidden).
// Takes the test's file off the recent list again: the list keeps ten, and
// a test of a later run looks for files that earlier tests put there.
void forgetRecent(WindowDriver& w, const fs::path& file) {
  w.run("const key = 'qv-recent';"
        "const kept = JSON.parse(localStorage.getItem(key) ?? '[]').filter((p) => p !== " +
        std::string("'") + file.string() + "');"
        "localStorage.setItem(key, JSON.stringify(kept));");
}

std::string shownCell(WindowDriver& w, int r, int c) {
  return w.run("return [...document.querySelectorAll('" + cellSelector(r, c) +
               ":not(.editing)')].find((e) => e.checkVisibility())?.textContent;");
}

// The message dialog on screen once it shows, with its text.
GtkDialog* waitForMessage(WindowDriver& w, std::size_t seen) {
  w.spinUntil([&] { return w.shownMessage() != nullptr && w.dialogs().size() > seen; }, 30);
  return w.shownMessage();
}

// The button of the dialog whose label is `text`.
GtkWidget* button(GtkDialog* dialog, const std::string& text) {
  GtkWidget* found = nullptr;
  GList* all = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_BUTTON(l->data) && text == gtk_button_get_label(GTK_BUTTON(l->data))) found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

std::vector<std::string> buttonLabels(GtkDialog* dialog) {
  std::vector<std::string> labels;
  GList* all = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_BUTTON(l->data)) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(l->data)));
  g_list_free(all);
  return labels;
}

void waitGone(WindowDriver& w) {
  w.spinUntil([&] { return w.shownMessage() == nullptr; }, 30);
}

TEST_F(Lossy, AnUndoThatWouldWriteQuestionMarksAsksFirst) {
  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  w.answering(false);
  typeInto(w, 0, 1, "100¥");
  typeInto(w, 1, 0, "z");
  ASSERT_EQ(shownCell(w, 1, 0), "\"z\"");

  // Ctrl+Z undoes z, which folds B1 into the bytes: the question, answered いいえ.
  xdotool(w, {"key", "ctrl+z"});
  GtkDialog* ask = waitForMessage(w, 0);
  ASSERT_NE(ask, nullptr);
  const std::string question =
      "この操作では編集中のセルの内容を書き込みます。\nShift_JIS(推定) で表現できない文字が 1 文字あります。\n"
      "B1「¥」\n「?」に置き換えて続けますか？\n"
      "「字形を変換」を選ぶと、〜 → ～ のように Shift_JIS(推定) にある同じ記号の字形で書き、ほかは「?」にします。";
  EXPECT_EQ(w.dialogs().back(), question);
  EXPECT_EQ(buttonLabels(ask), (std::vector<std::string>{"いいえ", "字形を変換", "はい"}));
  clickWidget(w, button(ask, "いいえ"));
  waitGone(w);
  EXPECT_EQ(shownCell(w, 1, 0), "\"z\"");
  EXPECT_EQ(shownCell(w, 0, 1), "\"100¥\"");

  // Again, answered はい: the undo is made and B1 holds "?" in its bytes.
  xdotool(w, {"key", "ctrl+z"});
  ask = waitForMessage(w, 1);
  ASSERT_NE(ask, nullptr);
  clickWidget(w, button(ask, "はい"));
  waitGone(w);
  EXPECT_TRUE(w.spinUntil([&] { return shownCell(w, 1, 0) == "\"a\""; }, 10));
  EXPECT_EQ(shownCell(w, 0, 1), "\"100?\"");
  EXPECT_EQ(slurp(file_), kFile) << "nothing is written before a save";
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  EXPECT_EQ(slurp(file_), "\x93\x8c,100?\r\na,b\r\n");
  EXPECT_EQ(w.dialogs().size(), 2u) << "the save had nothing left to ask";
  forgetRecent(w, file_);
}

TEST_F(Lossy, TheSaveWritesUsualFormsWhenAskedTo) {
  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  w.answering(false);
  // A wave dash and a minus sign as Linux input methods type them, and an emoji.
  typeInto(w, 0, 1, "1〜2−3😀");
  ASSERT_EQ(shownCell(w, 0, 1), "\"1〜2−3😀\"");

  // Enter answers the question's default, いいえ: nothing is written.
  xdotool(w, {"key", "ctrl+s"});
  GtkDialog* ask = waitForMessage(w, 0);
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(w.dialogs().back(),
            "Shift_JIS(推定) で表現できない文字が 3 文字あります。\nB1「〜−😀」\n「?」に置き換えて保存しますか？\n"
            "「字形を変換」を選ぶと、〜 → ～ のように Shift_JIS(推定) にある同じ記号の字形で書き、ほかは「?」にします。");
  xdotool(w, {"key", "Return"});
  waitGone(w);
  EXPECT_EQ(slurp(file_), kFile);
  EXPECT_EQ(windowTitle(w), "● s.csv — Quorvantile");

  // 字形を変換: 〜 and − as Shift_JIS holds them (81 60, 81 7C), the emoji as "?".
  xdotool(w, {"key", "ctrl+s"});
  ask = waitForMessage(w, 1);
  ASSERT_NE(ask, nullptr);
  clickWidget(w, button(ask, "字形を変換"));
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  EXPECT_EQ(slurp(file_), "\x93\x8c,1\x81\x60" "2\x81\x7c" "3?\r\na,b\r\n");
  EXPECT_EQ(shownCell(w, 0, 1), "\"1～2－3?\"");
  forgetRecent(w, file_);
}

// A file whose last field opens a quote that never closes: typing after it is
// refused with a message, and replacing that field (everything to the end)
// is made only when the question is answered yes.
using OddCells = Lossy;

TEST_F(OddCells, AnEditPastAnUnclosedQuoteIsRefusedAndItsFieldIsReplacedOnlyOnYes) {
  const std::string odd = "a,b,c\r\nd,\"open\r\ne,f\r\n";
  spit(file_, odd);
  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  // The driver closes alerts and answers いいえ unless told otherwise.
  typeInto(w, 1, 2, "lost");
  typeInto(w, 1, 1, "short");
  ASSERT_TRUE(w.spinUntil([&] { return w.dialogs().size() == 2; }, 10));
  EXPECT_EQ(w.dialogs(), (std::vector<std::string>{
                             "セル C2 は閉じていない引用符の後にあるため書き込めません。",
                             "セル B2 は閉じていない引用符で始まり、ファイルの末尾までの 12 "
                             "バイトを含んでいます。\n編集した内容でこのすべてを置き換えますか？"}));
  EXPECT_EQ(windowTitle(w), "s.csv — Quorvantile") << "nothing was written";
  w.answer({true});
  typeInto(w, 1, 1, "short");
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "● s.csv — Quorvantile"; }, 10)) << windowTitle(w);
  xdotool(w, {"key", "ctrl+s"});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  EXPECT_EQ(slurp(file_), "a,b,c\r\nd,short");
  forgetRecent(w, file_);
}

// A UTF-8 field that begins with a byte-order mark's bytes reads without
// them, as the cell decoded alone reads: copying every column gives the same
// text as copying some of them, without U+FEFF.
TEST_F(OddCells, AFieldThatBeginsWithAByteOrderMarkCopiesAsItReads) {
  spit(file_, "a,\xEF\xBB\xBF" "b,c\r\nd,e,f\r\n");
  WindowDriver w({"quorvantile", file_.string()});
  ASSERT_TRUE(w.spinUntil([&] { return windowTitle(w) == "s.csv — Quorvantile"; }, 30)) << windowTitle(w);
  dragSelect(w, 0, 0, 1, 2);
  xdotool(w, {"key", "ctrl+c"});
  EXPECT_EQ(desktopClipboard(w, "a\tb\tc\r\nd\te\tf\r\n"), "a\tb\tc\r\nd\te\tf\r\n");
  dragSelect(w, 0, 1, 1, 2);
  xdotool(w, {"key", "ctrl+c"});
  EXPECT_EQ(desktopClipboard(w, "b\tc\r\ne\tf\r\n"), "b\tc\r\ne\tf\r\n");
  forgetRecent(w, file_);
}

}  // namespace
}  // namespace qv::host
