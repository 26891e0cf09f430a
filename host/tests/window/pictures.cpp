// Takes the README's pictures of the real window (run under Xvfb by
// tools/pictures.sh): the window as it opens on a Japanese file, the grid in
// its three themes, the find bar, and with --look the states worth looking at
// by eye (the menu in each theme and each of its lists open, a button under
// the pointer, a long name with unsaved changes, dialogs over the page, the
// busy note).
// Usage: qvpictures OUTDIR PLACE_CSV FIND_CSV [--look]
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "user_input.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using namespace qv::host;

namespace {

void spawnAndWait(WindowDriver& w, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, nullptr))
    throw std::runtime_error("cannot start " + args[0]);
  int status = -1;
  w.spinUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
  g_spawn_close_pid(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

// Lets the page draw what it was just asked to, and the window show it.
void settle(WindowDriver& w) {
  w.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  w.spinUntil([] { return false; }, 0.4);
}

// A picture of the screen's part that shows the window, or only the
// element that `selector` names.
void shoot(WindowDriver& w, const fs::path& out, const std::string& selector = "") {
  settle(w);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.view())), &ox, &oy);
  std::string crop;
  if (selector.empty()) {
    crop = std::to_string(gtk_widget_get_allocated_width(GTK_WIDGET(w.view()))) + "x" +
           std::to_string(gtk_widget_get_allocated_height(GTK_WIDGET(w.view()))) + "+" + std::to_string(ox) + "+" +
           std::to_string(oy);
  } else {
    const std::string r = w.run("const r = document.querySelector('" + selector +
                                "').getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round);");
    int x = 0, y = 0, wd = 0, ht = 0;
    if (std::sscanf(r.c_str(), "[%d,%d,%d,%d]", &x, &y, &wd, &ht) != 4) throw std::runtime_error("no box for " + selector);
    crop = std::to_string(wd) + "x" + std::to_string(ht) + "+" + std::to_string(ox + x) + "+" + std::to_string(oy + y);
  }
  spawnAndWait(w, {"import", "-window", "root", "-crop", crop, "+repage", out.string()});
  std::fprintf(stderr, "qvpictures: %s\n", out.c_str());
}

void opened(WindowDriver& w, const fs::path& file) {
  const std::string title = file.filename().string() + " — Quorvantile";
  if (!w.spinUntil([&] { return windowTitle(w) == title || !w.dialogs().empty(); }, 60) || !w.dialogs().empty())
    throw std::runtime_error("did not open " + file.string());
}

void setTheme(WindowDriver& w, const std::string& theme) {
  w.run("const s = document.getElementById('theme'); s.value = '" + theme +
        "'; s.dispatchEvent(new Event('change'));");
}

// The grid as a user leaves it after some work: header row and pinned
// column, a block selected, two cells edited, a coloured row, a long value.
void worked(WindowDriver& w) {
  w.run(
      "for (const [id, v] of [['freezen', 1], ['freezec', 1]]) {"
      "  const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event('input')); }"
      "const g = window.quorvantileGrid;"
      "g.setCell(2, 1, '1300'); g.setCell(6, 3, '9000'); g.setCell(4, 7, '長い値は右の空いたセルにはみ出して見えます');"
      "g.setRowColor(8, 1);");
  dragSelect(w, 5, 2, 7, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "usage (under a display): qvpictures OUTDIR PLACE_CSV FIND_CSV [--look]\n");
    return 2;
  }
  const fs::path out = argv[1], place = argv[2], find = argv[3];
  const bool look = argc > 4 && std::string(argv[4]) == "--look";
  try {
    {
      WindowDriver w({"quorvantile", place.string()});
      opened(w, place);
      shoot(w, out / "screenshot.png");
      w.run("document.getElementById('flclose').click();");
      worked(w);
      for (const char* theme : {"light", "dark", "quiet"}) {
        setTheme(w, theme);
        shoot(w, out / ("grid-" + std::string(theme) + ".png"), "#gridhost");
      }
      if (look) {
        setTheme(w, "dark");
        clickOn(w, "#menubtn");
        w.run("document.getElementById('readonly').click();");
        shoot(w, out / "look-menu-dark.png");
        w.run("document.getElementById('readonly').click();");
        setTheme(w, "quiet");
        shoot(w, out / "look-menu-quiet.png");
        setTheme(w, "light");
        w.run("document.getElementById('readonly').click();");
        shoot(w, out / "look-menu-light.png");
        w.run("document.getElementById('readonly').click();");
        clickOn(w, "#menubtn");
        for (const char* theme : {"light", "dark"}) {
          setTheme(w, theme);
          const auto [x, y] = onScreen(w, "#qsave");
          xdotool(w, pointerTo(x, y));
          shoot(w, out / ("look-hover-" + std::string(theme) + ".png"));
        }
        xdotool(w, pointerTo(600, 400));
        setTheme(w, "light");
        w.run("document.getElementById('busy').hidden = false; document.getElementById('busytext').textContent = '読み込み中…';"
              "document.body.classList.add('busy');");
        shoot(w, out / "look-busy.png");
        w.run("document.getElementById('busy').hidden = true; document.body.classList.remove('busy');");
        // Each of the menu's lists open under its select, in each theme,
        // and the theme's list once more under the desktop's dark preference.
        clickOn(w, "#menubtn");
        for (const char* theme : {"light", "dark", "quiet"}) {
          setTheme(w, theme);
          for (const char* select : {"theme", "encsel", "delimsel"}) {
            clickOn(w, "#" + std::string(select));
            w.spinUntil([] { return false; }, 0.8);
            spawnAndWait(w, {"import", "-window", "root", "-crop", "1280x800+0+0",
                             (out / ("look-" + std::string(select) + "-list-" + theme + ".png")).string()});
            xdotool(w, {"key", "Escape"});
            w.spinUntil([] { return false; }, 0.3);
          }
        }
        setTheme(w, "os");
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        clickOn(w, "#theme");
        w.spinUntil([] { return false; }, 0.8);
        spawnAndWait(w, {"import", "-window", "root", "-crop", "1280x800+0+0", (out / "look-theme-list-os-dark.png").string()});
        xdotool(w, {"key", "Escape"});
        w.spinUntil([] { return false; }, 0.3);
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
        clickOn(w, "#menubtn");
        setTheme(w, "light");
        // A dialog over the page while it works.
        w.answering(false);
        w.run("setTimeout(() => alert('途中の知らせ'), 50);");
        w.spinUntil([&] { return w.shownMessage() != nullptr; }, 20);
        w.spinUntil([] { return false; }, 0.8);
        spawnAndWait(w, {"import", "-window", "root", "-crop", "1280x800+0+0", (out / "look-alert-mid.png").string()});
        if (GtkDialog* d = w.shownMessage()) gtk_dialog_response(d, GTK_RESPONSE_OK);
        w.answering(true);
      }
    }
    {
      WindowDriver w({"quorvantile", find.string()});
      opened(w, find);
      w.run("localStorage.setItem('qv-seen-launch', '1'); document.getElementById('flclose').click();");
      clickOn(w, cellSelector(0, 0));
      xdotool(w, {"key", "ctrl+f"});
      xdotool(w, {"type", "tokyo"});
      xdotool(w, {"key", "Return", "Return", "Return"});
      shoot(w, out / "find.png");
    }
    if (look) {
      const fs::path longName = out / "長いファイル名の例_2026年度_全国支店別売上集計_最終版_確認済み_コピー_部署別_月別_担当者別_再集計_提出用_控え_最新版.csv";
      fs::copy_file(find, longName, fs::copy_options::overwrite_existing);
      WindowDriver w({"quorvantile", longName.string()});
      opened(w, longName);
      w.run("window.quorvantileGrid.setCell(1, 1, 'x');");
      shoot(w, out / "look-longname.png");
      fs::remove(longName);
    }
    if (look) {
      // A dialog over the page at start: the file is missing.
      WindowDriver w({"quorvantile", (out / "missing.csv").string()}, {}, false);
      w.spinUntil([&] { return w.shownMessage() != nullptr; }, 60);
      w.spinUntil([] { return false; }, 0.8);
      spawnAndWait(w, {"import", "-window", "root", "-crop", "1280x800+0+0", (out / "look-alert.png").string()});
      if (GtkDialog* d = w.shownMessage()) gtk_dialog_response(d, GTK_RESPONSE_OK);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpictures: %s\n", e.what());
    return 1;
  }
  return 0;
}
