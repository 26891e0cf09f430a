#include "user_input.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::host {

void xdotool(WindowDriver& w, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, &error)) {
    const std::string why = error ? error->message : "cannot start xdotool";
    g_clear_error(&error);
    throw std::runtime_error(why);
  }
  int status = -1;
  const bool ended = w.spinUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30);
  g_spawn_close_pid(pid);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xdotool failed");
}

namespace {

// The screen position of the centre of the element that `find` (the body of
// a script) returns; `what` names it in errors.
std::pair<int, int> centreOf(WindowDriver& w, const std::string& find, const std::string& what) {
  const std::string json =
      w.run("const e = (() => {" + find + "})(); if (!e) throw new Error('not shown: " + what + "');"
            "const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  int x = 0, y = 0;
  if (std::sscanf(json.c_str(), "[%d,%d]", &x, &y) != 2) throw std::runtime_error("no position for " + what);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.view())), &ox, &oy);
  return {ox + x, oy + y};
}

}  // namespace

std::pair<int, int> onScreen(WindowDriver& w, const std::string& selector) {
  return centreOf(w, "return [...document.querySelectorAll('" + selector + "')].find((e) => e.checkVisibility());", selector);
}

void clickOn(WindowDriver& w, const std::string& selector) {
  const auto [x, y] = onScreen(w, selector);
  xdotool(w, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

void rightClickOn(WindowDriver& w, const std::string& selector) {
  const auto [x, y] = onScreen(w, selector);
  xdotool(w, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"});
}

void chooseMenuEntry(WindowDriver& w, const std::string& label) {
  const auto [x, y] = centreOf(
      w, "return [...document.querySelectorAll('.lattis-menu .lattis-menu-item')].find((e) => e.textContent === '" + label + "');",
      label);
  xdotool(w, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

std::string cellSelector(int r, int c) {
  return ".lattis [data-r=\"" + std::to_string(r) + "\"][data-c=\"" + std::to_string(c) + "\"]";
}

void typeInto(WindowDriver& w, int r, int c, const std::string& text) {
  clickOn(w, cellSelector(r, c));
  xdotool(w, {"type", "--delay", "60", text});
  xdotool(w, {"key", "Return"});
}

std::string windowTitle(WindowDriver& w) {
  const char* t = gtk_window_get_title(w.window());
  return t ? t : "";
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qv::host
