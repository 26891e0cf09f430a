// The real window under Xvfb: the bridge answers the app's page and nothing
// else, the view stays on its own page, the dialogs are the ones the page
// expects, and local storage survives a restart (see window_tests.sh).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "window_driver.h"
#include "../file_contents.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

std::string js(const std::string& text) { return "\"" + text + "\""; }  // paths here need no escapes

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-window-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Window, TheBridgeServesThePage) {
  WindowDriver w({"quorvantile", "--flag", "データ.csv"});
  EXPECT_EQ(w.run("return await __QUORVANTILE__.core.invoke('argv');"), R"j(["quorvantile","--flag","データ.csv"])j");
  // The page tried to open the start-up file, which is not there, by its
  // absolute path.
  w.spinUntil([&] { return !w.dialogs().empty(); }, 10);
  EXPECT_EQ(w.dialogs(), std::vector<std::string>{"ファイルを開けませんでした:\n" + (fs::current_path() / "データ.csv").string() +
                                                  "\nNo such file or directory (os error 2)"});

  const std::string path = (dir_ / "a.csv").string();
  EXPECT_EQ(w.run("return await __QUORVANTILE__.core.invoke('write_file', {path: " + js(path) +
                  ", bytes: [0, 44, 255]});"),
            "null");
  EXPECT_EQ(slurp(path), std::string("\0,\xff", 3));
  EXPECT_EQ(w.run("return new TextDecoder().decode(await __QUORVANTILE__.core.invokeBytes('read_file',"
                  " new TextEncoder().encode('{\"path\":" + js(path) + "}')));"),
            R"j("[0,44,255]")j");
  // The parts path: byte values written as the JSON array on the way, and a
  // byte-array result read back as its values.
  EXPECT_EQ(w.run("const e = new TextEncoder(); const core = __QUORVANTILE__.core;"
                  "const w = await core.invokeParts('write_file', [e.encode('{\"path\":" + js(path) +
                  ",\"bytes\":'), Uint8Array.of(255, 0, 9, 10, 99, 100), e.encode('}')], false);"
                  "const r = await core.invokeParts('read_file', [e.encode('{\"path\":" + js(path) + "}')], true);"
                  "return [new TextDecoder().decode(w), Array.from(r)];"),
            R"j(["null",[255,0,9,10,99,100]])j");
  EXPECT_EQ(slurp(path), std::string("\xff\0\t\n\x63\x64", 6));
  EXPECT_EQ(w.run("try { await __QUORVANTILE__.core.invoke('read_file', {path: " + js(path + ".none") +
                  "}); return 'read'; } catch (e) { return e; }"),
            R"j("No such file or directory (os error 2)")j");
  EXPECT_EQ(w.run("try { await __QUORVANTILE__.core.invoke('read'); } catch (e) { return e; }"),
            R"j("Command read not found")j");
}

// Between the host and its page files cross raw, in pieces: written with
// write_file's stages (the bytes sent as they are beside the call) and read
// back with read_file's raw form (copied straight into the array the page
// gives). Sizes: empty, one byte, one page, and one that ends mid-page.
TEST_F(Window, FilesCrossRawWhateverTheirSize) {
  WindowDriver w;
  const std::string path = (dir_ / "raw.bin").string();
  const std::string call =
      "const core = __QUORVANTILE__.core, e = new TextEncoder(), d = new TextDecoder();"
      "const call = async (command, args, raw) =>"
      "  JSON.parse(d.decode(await core.invokeParts(command, [e.encode(JSON.stringify(args))], false, raw)));";
  for (int size : {0, 1, 4096, 70001}) {
    SCOPED_TRACE(size);
    const std::string n = std::to_string(size);
    EXPECT_EQ(w.run(call + "const size = " + n + ";"
                    "const bytes = new Uint8Array(size).map((_, i) => (i * 7 + (i >> 8)) & 255);"
                    "const {token} = await call('write_file', {path: " + js(path) + ", stage: 'begin'}, {});"
                    "if (size) await call('write_file', {token, stage: 'piece'}, {send: bytes});"
                    "await call('write_file', {token, stage: 'commit'}, {});"
                    "const head = await call('read_file', {path: " + js(path) + ", offset: 0, length: 0},"
                    "  {into: () => new Uint8Array(0)});"
                    "const back = new Uint8Array(size + 1);"
                    "const got = await call('read_file', {path: " + js(path) + ", offset: 0, length: size,"
                    "  identity: head.identity}, {into: (n) => back.subarray(0, n)});"
                    "return [head.size, got.size, back.subarray(0, size).every((b, i) => b === bytes[i]), back[size]];"),
              "[" + n + "," + n + ",true,0]");
    std::string expected(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) expected[static_cast<std::size_t>(i)] = static_cast<char>((i * 7 + (i >> 8)) & 255);
    EXPECT_EQ(slurp(path), expected);
  }
  // An array too small for the reply is refused, and so is a file over the
  // size the page asks for, before anything is read.
  EXPECT_EQ(w.run(call + "try { await call('read_file', {path: " + js(path) + ", offset: 0, length: 100},"
                  "  {into: () => new Uint8Array(99)}); return 'read'; } catch (e) { return e; }"),
            R"j("no room for the host's bytes")j");
  EXPECT_EQ(w.run(call + "try { await call('read_file', {path: " + js(path) + ", offset: 0, length: 0, maxBytes: 70000},"
                  "  {into: () => new Uint8Array(0)}); return 'read'; } catch (e) { return e; }"),
            R"j("file too large: 70001 bytes")j");
}

TEST_F(Window, CallsFromAnythingButTheAppsOwnScriptAreRefused) {
  WindowDriver w;
  const std::string target = (dir_ / "written-by-a-stranger.csv").string();
  const std::string call = "write_file\\n{\"path\":" + js(target) + ",\"bytes\":[49]}";

  // The page's own scripts find neither the extension's transport (the
  // bridge script took it before they ran) nor any address that takes calls.
  EXPECT_EQ(w.run("const r = {transport: typeof window.__qvTransport};"
                  "try { const a = await fetch('/.bridge', {method: 'POST', body: '0000\\n" + call + "'});"
                  "  r.post = a.ok ? await a.text() : 'refused'; } catch (e) { r.post = 'refused'; }"
                  "return [r.transport, r.post];"),
            R"j(["undefined","refused"])j");

  // Frames inside the page, of another (opaque) origin and of the page's own
  // origin: neither gets the bridge global nor the transport; the opaque one
  // cannot reach the page's global, and its own call is refused (or its
  // answer kept from it).
  const std::string frameScript =
      "const r = {}; r.global = typeof window.__QUORVANTILE__; r.transport = typeof window.__qvTransport;"
      "try { parent.__QUORVANTILE__.core.invoke('argv'); r.parent = 'reached'; } catch (e) { r.parent = 'blocked'; }"
      "fetch('quorvantile://app/.bridge', {method: 'POST', body: 'x\\n" + call + "'}).then((a) => a.ok ? a.text() : 'refused')"
      ".then((a) => { r.post = a; parent.postMessage(JSON.stringify(r), '*'); },"
      "      (e) => { r.post = 'refused'; parent.postMessage(JSON.stringify(r), '*'); });";
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(frameScript.data()), frameScript.size());
  struct Case {
    const char* sandbox;
    const char* expected;
  };
  for (const Case& c : {Case{"allow-scripts", R"j(["undefined","undefined","blocked","refused"])j"},
                        Case{"allow-scripts allow-same-origin", R"j(["undefined","undefined","reached","refused"])j"}}) {
    const std::string result = w.run(
        std::string("const f = document.createElement('iframe'); f.setAttribute('sandbox', '") + c.sandbox + "');" +
        "f.srcdoc = '<script>' + atob('" + encoded + "') + '</' + 'script>';" +
        "const answer = new Promise((ok) => addEventListener('message', (e) => ok(JSON.parse(e.data)), {once: true}));" +
        "document.body.append(f); const r = await answer; f.remove();" +
        "return [r.global, r.transport, r.parent, r.post];");
    EXPECT_EQ(result, c.expected) << c.sandbox;
  }
  g_free(encoded);
  EXPECT_FALSE(fs::exists(target));
  // The bridge still answers the page itself.
  EXPECT_EQ(w.run("return (await __QUORVANTILE__.core.invoke('argv')).length;"), "1");
}

TEST_F(Window, TheViewStaysOnItsOwnPage) {
  WindowDriver w;
  const char* start = webkit_web_view_get_uri(w.view());
  ASSERT_STREQ(start, "quorvantile://app/index.html");
  w.run("window.__stillHere = true;");
  // Every way of leaving the page or opening another: a link with a target,
  // window.open, a frame of another origin, and finally the page itself.
  EXPECT_EQ(w.run("const a = document.createElement('a'); a.href = 'http://127.0.0.1:9/'; a.target = '_blank';"
                  "document.body.append(a); a.click();"
                  "const opened = window.open('http://127.0.0.1:9/');"
                  "const f = document.createElement('iframe'); f.src = 'http://127.0.0.1:9/'; document.body.append(f);"
                  "await new Promise((ok) => setTimeout(ok, 500));"
                  // Reading the location of a frame of another origin would throw.
                  "return [opened === null, f.contentWindow === null || f.contentWindow.location.href];"),
            R"j([true,true])j");
  w.run("location.href = 'http://127.0.0.1:9/';");
  w.spinUntil([] { return false; }, 1.0);
  EXPECT_STREQ(webkit_web_view_get_uri(w.view()), "quorvantile://app/index.html");
  EXPECT_EQ(w.run("return window.__stillHere === true && typeof __QUORVANTILE__;"), R"j("object")j");
  int shown = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    shown += gtk_widget_get_visible(GTK_WIDGET(l->data)) && gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL;
  g_list_free(all);
  EXPECT_EQ(shown, 1);
}

// A page that lets the window go (nothing unsaved) is not asked twice: the
// close ends the loop. The question for unsaved edits is in guard_test.cpp.
TEST_F(Window, ClosingEndsTheLoopWhenThePageLetsIt) {
  WindowDriver w;
  g_idle_add([](gpointer win) { gtk_window_close(GTK_WINDOW(win)); return G_SOURCE_REMOVE; }, w.window());
  guint guard = g_timeout_add_seconds(20, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  bool destroyed = false;
  g_signal_connect(w.window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  gtk_main();
  EXPECT_TRUE(destroyed);
  if (destroyed) g_source_remove(guard);
}

// What a file chooser the page asked for looked like, and how it was answered.
struct ChooserVisit {
  GtkWindow* parent = nullptr;
  std::string folder, name;  // accept with this folder and name; cancel when name is empty
  int ticks = 0;
  bool seen = false, modal = false, ownedByWindow = false;
  std::string proposedName;
  std::vector<std::string> filters, accepted;
};

GtkWidget* shownChooser() {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
  g_list_free(all);
  return dialog;
}

void look(ChooserVisit& v, GtkWidget* dialog) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  v.seen = true;
  v.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  v.ownedByWindow = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == v.parent;
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    v.proposedName = name ? name : "";
    g_free(name);
  }
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f; f = f->next) {
    v.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    for (const char* file : {"a.csv", "B.CSV", "c.Tsv", "d.txt", "e.json", "f.csv.bak"}) {
      GtkFileFilterInfo info{};
      info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
      info.display_name = file;
      info.filename = file;
      if (gtk_file_filter_filter(GTK_FILE_FILTER(f->data), &info)) v.accepted.push_back(file);
    }
  }
  g_slist_free(filters);
}

// Runs inside the dialog's own loop: looks once, then answers until the
// dialog is gone (the chooser may need a moment before it accepts), and
// cancels if accepting keeps failing, so that nothing waits for a person.
gboolean answerChooser(gpointer data) {
  auto& v = *static_cast<ChooserVisit*>(data);
  GtkWidget* dialog = shownChooser();
  if (!dialog) return G_SOURCE_CONTINUE;
  if (!v.seen) {
    look(v, dialog);
    if (!v.name.empty()) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), v.folder.c_str());
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), v.name.c_str());
    }
    return G_SOURCE_CONTINUE;
  }
  const bool giveUp = ++v.ticks > 200;
  gtk_dialog_response(GTK_DIALOG(dialog), v.name.empty() || giveUp ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
  return G_SOURCE_CONTINUE;
}

TEST_F(Window, DialogsAreModalChoosersWithTheCsvFilter) {
  WindowDriver w;
  ChooserVisit save{w.window(), dir_.string(), "saved"};
  const Repeat answeringSave(50, answerChooser, &save);
  // A name without an extension gets ".csv".
  EXPECT_EQ(w.run("return await __QUORVANTILE__.core.invoke('pick_save_path', {defaultName: 'untitled.csv'});"),
            "\"" + (dir_ / "saved.csv").string() + "\"");
  ASSERT_TRUE(save.seen);
  EXPECT_TRUE(save.modal);
  EXPECT_TRUE(save.ownedByWindow);
  EXPECT_EQ(save.proposedName, "untitled.csv");
  EXPECT_EQ(save.filters, std::vector<std::string>{"CSV"});
  EXPECT_EQ(save.accepted, (std::vector<std::string>{"a.csv", "B.CSV", "c.Tsv", "d.txt"}));

  ChooserVisit open{w.window(), "", ""};
  const Repeat answeringOpen(50, answerChooser, &open);
  EXPECT_EQ(w.run("return await __QUORVANTILE__.core.invoke('pick_open_path');"), "null");
  ASSERT_TRUE(open.seen);
  EXPECT_TRUE(open.modal);
  EXPECT_EQ(open.filters, std::vector<std::string>{"CSV"});
}

// A name typed without its extension, where the name with it exists, is
// offered again for the replace question in the folder it was typed in, not
// in the program's working folder; the dialog starts in the folder given.
struct FolderVisit {
  std::string typed;  // accepted with this name on the first showing
  std::vector<std::pair<std::string, std::string>> seen;  // each showing's folder and name
  int ticks = 0;
};

gboolean answerTwice(gpointer data) {
  auto& v = *static_cast<FolderVisit*>(data);
  GtkWidget* dialog = shownChooser();
  if (!dialog || ++v.ticks % 4 != 0) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (g_object_get_data(G_OBJECT(dialog), "qv-answered")) return G_SOURCE_CONTINUE;
  g_object_set_data(G_OBJECT(dialog), "qv-answered", dialog);
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  v.seen.emplace_back(folder ? folder : "", name ? name : "");
  g_free(folder);
  g_free(name);
  if (v.seen.size() == 1) {
    gtk_file_chooser_set_current_name(chooser, v.typed.c_str());
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  } else {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  }
  return G_SOURCE_CONTINUE;
}

TEST_F(Window, TheSaveDialogStartsAndStaysInTheFilesFolder) {
  const fs::path sub = dir_ / "表";
  fs::create_directory(sub);
  spit(sub / "b.csv", "keep\n");
  WindowDriver w;
  FolderVisit visit{"b"};
  const Repeat answering(50, answerTwice, &visit);
  EXPECT_EQ(w.run("return await __QUORVANTILE__.core.invoke('pick_save_path', {defaultName: 'x.csv', folder: " +
                  ("'" + sub.string() + "'") + "});"),
            "null");
  ASSERT_EQ(visit.seen.size(), 2u);
  EXPECT_EQ(visit.seen[0], (std::pair<std::string, std::string>{sub.string(), "x.csv"}));
  EXPECT_EQ(visit.seen[1], (std::pair<std::string, std::string>{sub.string(), "b.csv"}));
  EXPECT_EQ(slurp(sub / "b.csv"), "keep\n");
}

// A file named by a relative path, after "--" here since its name starts
// with "-", is opened and remembered by its absolute path: the recent list
// opens it from any folder.
TEST_F(Window, ACommandLineFileIsKeptByItsAbsolutePath) {
  spit(dir_ / "-data.csv", "a,b\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  WindowDriver w({"quorvantile", "--", "-data.csv"});
  fs::current_path(before);
  ASSERT_TRUE(w.spinUntil([&] { return w.run("return document.title;") == "\"-data.csv — Quorvantile\""; }, 30));
  EXPECT_EQ(w.run("return JSON.parse(localStorage.getItem('qv-recent'))[0].path;"), "\"" + (dir_ / "-data.csv").string() + "\"");
}

// The first half of the restart test: the second runs in a new process.
TEST(Storage, Write) {
  const char* mark = std::getenv("QV_STORAGE_MARK");
  if (!mark) GTEST_SKIP() << "run by window_tests.sh";
  WindowDriver w;
  EXPECT_EQ(w.run(std::string("localStorage.setItem('qv-storage-check', '") + mark + "'); return localStorage.getItem('qv-storage-check');"),
            std::string("\"") + mark + "\"");
}

TEST(Storage, ReadAfterRestart) {
  const char* mark = std::getenv("QV_STORAGE_MARK");
  if (!mark) GTEST_SKIP() << "run by window_tests.sh";
  WindowDriver w;
  EXPECT_EQ(w.run("return localStorage.getItem('qv-storage-check');"), std::string("\"") + mark + "\"");
}

}  // namespace
}  // namespace qv::host

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
