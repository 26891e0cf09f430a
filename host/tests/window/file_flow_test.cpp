// The file workflow in the real window under Xvfb, driven as a user drives
// it: the pointer and the keyboard go through the X server (xdotool), and
// what counts is the bytes on disk afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../file_contents.h"
#include "user_input.h"
#include "window_driver.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

std::string title(WindowDriver& w) { return windowTitle(w); }

bool waitForTitle(WindowDriver& w, const std::string& want, double seconds = 30) {
  return w.spinUntil([&] { return title(w) == want; }, seconds);
}

class FileFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-flow-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Clicks save while this process, which writes the file, may write files
// of at most `limit` bytes, and waits for the page's message.
void saveUnderFileSizeLimit(WindowDriver& w, rlim_t limit, double seconds) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = limit;
  auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  clickOn(w, "#qsave");
  w.spinUntil([&] { return !w.dialogs().empty(); }, seconds);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
}

struct EditCase {
  const char* name;
  const char* encodingLabel;  // what the status bar shows for the file
  std::string before;
  int r, c;
  const char* typed;
  std::string after;
};

// Japanese text is typed with xdotool's type, which gives each character a
// spare key code mapped to its Unicode key symbol, as an input method's
// committed text would arrive: no key of the layout carries it.
TEST_F(FileFlow, AnEditedCellIsSavedAndEveryOtherByteStays) {
  const EditCase cases[] = {
      // A byte-order mark, CRLF, LF and CR line ends, a quoted field and no final line break.
      {"mixed.csv", "UTF-8 BOM", "\xEF\xBB\xBF名前,値\r\n\"あ\",1\nい,2\rう,3", 2, 1, "東京",
       "\xEF\xBB\xBF名前,値\r\n\"あ\",1\nい,東京\rう,3"},
      // Shift_JIS: 名前,値 / あ,1; 漢字 is 8A BF 8E 9A.
      {"sjis.csv", "Shift_JIS(推定)", "\x96\xbc\x91\x4f,\x92\x6c\r\n\x82\xa0,1\r\n", 1, 1, "漢字",
       "\x96\xbc\x91\x4f,\x92\x6c\r\n\x82\xa0,\x8a\xbf\x8e\x9a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name, other = dir_ / "b.csv";
    spit(file, c.before);
    spit(other, "b\n");
    // Only the first argument that is not an option is opened.
    WindowDriver w({"quorvantile", "-x", "--flag", file.string(), other.string()});
    ASSERT_TRUE(waitForTitle(w, std::string(c.name) + " — Quorvantile")) << title(w);
    EXPECT_EQ(w.run("return document.getElementById('enc').textContent;"),
              std::string("\"") + c.encodingLabel + "\"");
    typeInto(w, c.r, c.c, c.typed);
    ASSERT_TRUE(waitForTitle(w, std::string("● ") + c.name + " — Quorvantile")) << title(w);
    EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(c.r, c.c) + ":not(.editing)')?.textContent;"),
              std::string("\"") + c.typed + "\"");
    clickOn(w, "#qsave");
    ASSERT_TRUE(waitForTitle(w, std::string(c.name) + " — Quorvantile")) << title(w);
    EXPECT_EQ(slurp(file), c.after);
    EXPECT_EQ(slurp(other), "b\n");
    EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
  }
}

// Answers the save chooser with a name in a folder, or the open chooser
// with a file (`open`).
struct SaveAnswer {
  std::string folder, name;
  bool seen = false;
  int ticks = 0;
  std::string open;
};

gboolean answerSave(gpointer data) {
  auto& a = *static_cast<SaveAnswer*>(data);
  GtkWidget* dialog = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
  g_list_free(all);
  if (!dialog) return G_SOURCE_CONTINUE;
  if (!a.seen) {
    a.seen = true;
    if (!a.open.empty()) {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), a.open.c_str());
      return G_SOURCE_CONTINUE;
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), a.folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), a.name.c_str());
    return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), ++a.ticks > 300 ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
  return G_SOURCE_CONTINUE;
}

TEST_F(FileFlow, SaveAsWritesANewFileAndLaterSavesGoThere) {
  const fs::path file = dir_ / "a.csv";
  spit(file, "x,y\n1,2\n");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  typeInto(w, 1, 0, "z");
  ASSERT_TRUE(waitForTitle(w, "● a.csv — Quorvantile"));
  SaveAnswer answer{dir_.string(), "copy.csv"};
  const Repeat answering(50, answerSave, &answer);
  clickOn(w, "#menubtn");
  clickOn(w, "#saveas");
  ASSERT_TRUE(waitForTitle(w, "copy.csv — Quorvantile")) << title(w);
  EXPECT_TRUE(answer.seen);
  EXPECT_EQ(slurp(dir_ / "copy.csv"), "x,y\nz,2\n");
  EXPECT_EQ(slurp(file), "x,y\n1,2\n");
  // A plain save now writes to the new file without a dialog.
  typeInto(w, 1, 1, "w");
  ASSERT_TRUE(waitForTitle(w, "● copy.csv — Quorvantile"));
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "copy.csv — Quorvantile"));
  EXPECT_EQ(slurp(dir_ / "copy.csv"), "x,y\nz,w\n");
  EXPECT_EQ(slurp(file), "x,y\n1,2\n");
}

// The write is made to fail by a file size limit on this process, which
// writes the file (the page's other processes do not).
TEST_F(FileFlow, AFailedWriteSaysSoAndLeavesTheFileAsItWas) {
  const fs::path file = dir_ / "a.csv";
  const std::string before = "name,value\r\nalpha,1\r\n";
  spit(file, before);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  typeInto(w, 1, 1, "2");
  ASSERT_TRUE(waitForTitle(w, "● a.csv — Quorvantile"));

  saveUnderFileSizeLimit(w, 8, 30);

  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"保存に失敗しました:\nFile too large (os error 27)"});
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(title(w), "● a.csv — Quorvantile");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"a.csv"});
}


// A file larger than the page can hold (here 4.5 GB, sparse on disk) is
// refused at once with the size, before it is read, and the open document
// stays as it was.
TEST_F(FileFlow, AFileOverTheLimitIsRefusedAndTheOpenDocumentStays) {
  const fs::path file = dir_ / "a.csv", huge = dir_ / "huge.csv";
  spit(file, "x,y\n1,2\n");
  {
    std::ofstream out(huge, std::ios::binary);
    out.seekp(4500000000 - 1);
    out.put('\n');
  }
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "a.csv — Quorvantile"));
  SaveAnswer answer;
  answer.open = huge.string();
  const Repeat answering(50, answerSave, &answer);
  clickOn(w, "#menubtn");
  clickOn(w, "#open");
  ASSERT_TRUE(w.spinUntil([&] { return !w.dialogs().empty(); }, 60));
  EXPECT_TRUE(answer.seen);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"ファイルが大きすぎて開けません（4500000000 バイト）。"});
  EXPECT_EQ(title(w), "a.csv — Quorvantile");
  EXPECT_EQ(w.run("return [document.querySelector('" + cellSelector(1, 0) + "')?.textContent, "
                  "document.getElementById('busy').hidden];"),
            R"j(["1",true])j");
}

// A file of one line without a line break, its first field 24 MB: the grid
// draws only the field's beginning, and the whole field is saved back as it
// was.
TEST_F(FileFlow, AHugeFieldIsDrawnByItsBeginningOnly) {
  const fs::path file = dir_ / "one.csv";
  std::string field;
  for (int i = 0; i < 8 * 1024 * 1024; ++i) field += i % 997 ? "あ" : "い";
  spit(file, field + ",b");
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "one.csv — Quorvantile", 60));
  EXPECT_EQ(w.run("const t = document.querySelector('" + cellSelector(0, 0) + "')?.textContent ?? '';"
                  "return [t.length, t.slice(995, 999)];"),
            R"j([4096,"ああいあ"])j");
  typeInto(w, 0, 1, "c");
  ASSERT_TRUE(waitForTitle(w, "● one.csv — Quorvantile"));
  clickOn(w, "#qsave");
  ASSERT_TRUE(waitForTitle(w, "one.csv — Quorvantile", 60)) << title(w);
  EXPECT_TRUE(slurp(file) == field + ",c") << "the long field kept whole";
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// A file of three 64 MB pieces saved twice: a cell made longer, then another
// made shorter. Each save writes the output a piece at a time and then the
// edit into the document's own bytes, moving its index; the second save
// builds on the first, so a wrong offset left by it would show on disk.
TEST_F(FileFlow, ALargeFileIsSavedInPiecesTwiceByteForByte) {
  const fs::path file = dir_ / "big.csv";
  const std::string row = "東京都,新宿区,\"西新宿2-8-1\",163-8001\r\n";
  std::string rows;
  while (rows.size() < 150'000'000) rows += row;
  spit(file, rows);
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "big.csv — Quorvantile", 90)) << title(w);
  const auto save = [&](int r, int c, const std::string& text) {
    typeInto(w, r, c, text);
    ASSERT_TRUE(waitForTitle(w, "● big.csv — Quorvantile"));
    clickOn(w, "#qsave");
    ASSERT_TRUE(waitForTitle(w, "big.csv — Quorvantile", 60)) << title(w);
  };
  save(1, 1, "新宿区の西");
  save(2, 2, "1");
  std::string want = rows;
  want.replace(row.size() * 2 + row.find("\"西"), std::string("\"西新宿2-8-1\"").size(), "1");
  want.replace(row.size() + row.find("新宿区"), std::string("新宿区").size(), "新宿区の西");
  EXPECT_TRUE(slurp(file) == want);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{});
}

// A save of a 200 MB file that fails part-way (a file-size limit on the
// window's process, which writes the file) says so; the edit stays pending
// and the file and its folder are as they were.
TEST_F(FileFlow, AFailedSaveOfALargeFileSaysSoAndKeepsTheEdits) {
  const fs::path file = dir_ / "big.csv";
  const std::string row = "東京都,新宿区,\"西新宿2-8-1\",163-8001,03-5321-1111,12345,67.5,はい,,最後\r\n";
  std::uintmax_t size = 0;
  {
    std::ofstream out(file, std::ios::binary);
    for (; size < 200'000'000; size += row.size()) out << row;
  }
  WindowDriver w({"quorvantile", file.string()});
  ASSERT_TRUE(waitForTitle(w, "big.csv — Quorvantile", 90)) << title(w);
  typeInto(w, 1, 1, "9");
  ASSERT_TRUE(waitForTitle(w, "● big.csv — Quorvantile"));

  saveUnderFileSizeLimit(w, 150'000'000, 90);

  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"保存に失敗しました:\nFile too large (os error 27)"});
  EXPECT_EQ(title(w), "● big.csv — Quorvantile");
  EXPECT_EQ(w.run("return document.querySelector('" + cellSelector(1, 1) + "')?.textContent;"), "\"9\"");
  EXPECT_EQ(fs::file_size(file), size);
  std::ifstream in(file, std::ios::binary);
  std::string head(row.size() * 2, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, row + row);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"big.csv"});
}

}  // namespace
}  // namespace qv::host
