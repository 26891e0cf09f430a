#include "user_input.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

std::pair<int, int> onScreen(WindowDriver& w, const std::string& selector) {
  const std::string json = w.run(
      "const e = [...document.querySelectorAll('" + selector + "')].find((e) => e.checkVisibility());"
      "if (!e) throw new Error('not shown: " + selector + "');"
      "const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  int x = 0, y = 0;
  if (std::sscanf(json.c_str(), "[%d,%d]", &x, &y) != 2) throw std::runtime_error("no position for " + selector);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.view())), &ox, &oy);
  return {ox + x, oy + y};
}

void clickOn(WindowDriver& w, const std::string& selector) {
  const auto [x, y] = onScreen(w, selector);
  xdotool(w, {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

std::string cellSelector(int r, int c) {
  return ".lattis [data-r=\"" + std::to_string(r) + "\"][data-c=\"" + std::to_string(c) + "\"]";
}

// The text as the JSON string the page's scripts give back.
static std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

void typeInto(WindowDriver& w, int r, int c, const std::string& text) {
  // A typing edit holds its text in the grid's key sink until Enter. Under a
  // heavy load xdotool now and then loses a character whose key it had to map
  // first: the edit is then cancelled and the text typed again.
  const std::string want = jsonString(text);
  const std::string held = "return document.querySelector('.lattis-keysink').value;";
  for (int attempt = 0; attempt < 3; ++attempt) {
    clickOn(w, cellSelector(r, c));
    xdotool(w, {"type", "--delay", "60", text});
    if (w.spinUntil([&] { return w.run(held) == want; }, 5)) break;
    xdotool(w, {"key", "Escape"});
  }
  xdotool(w, {"key", "Return"});
}

std::string windowTitle(WindowDriver& w) {
  const char* t = gtk_window_get_title(w.window());
  return t ? t : "";
}

// Runs xclip with the arguments, giving it `input`, and returns what it
// printed. The window keeps running meanwhile: it owns the clipboard that
// xclip asks for.
std::string xclip(WindowDriver& w, const std::vector<std::string>& args, const std::string& input) {
  std::vector<char*> argv{const_cast<char*>("xclip")};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  int in = -1, out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, &in, &out, nullptr, &error)) {
    const std::string why = error ? error->message : "cannot start xclip";
    g_clear_error(&error);
    throw std::runtime_error(why);
  }
  if (!input.empty() && ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("cannot give xclip its input");
  ::close(in);
  ::fcntl(out, F_SETFL, O_NONBLOCK);
  std::string printed;
  int status = -1;
  const auto drain = [&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
  };
  const bool ended = w.spinUntil(
      [&] {
        drain();
        return waitpid(pid, &status, WNOHANG) == pid;
      },
      30);
  drain();
  ::close(out);
  g_spawn_close_pid(pid);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xclip failed");
  return printed;
}

// What the desktop clipboard holds once it holds `want` (keys reach the page
// by another road than xclip's request), or what it last held.
std::string desktopClipboard(WindowDriver& w, const std::string& want) {
  std::string held;
  w.spinUntil(
      [&] {
        try {
          held = xclip(w, {"-o", "-selection", "clipboard"});
        } catch (const std::runtime_error&) {
          held = "(nothing)";
        }
        return held == want;
      },
      10);
  return held;
}
// xclip stays in the background serving the text until another program takes the clipboard.
void putOnDesktopClipboard(WindowDriver& w, const std::string& text) {
  xclip(w, {"-i", "-selection", "clipboard"}, text);
}

// Presses on one cell and releases on another: the block between selected.
void dragSelect(WindowDriver& w, int r0, int c0, int r1, int c1) {
  const auto [x0, y0] = onScreen(w, cellSelector(r0, c0));
  const auto [x1, y1] = onScreen(w, cellSelector(r1, c1));
  xdotool(w, {"mousemove", "--sync", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
  xdotool(w, {"mousemove", "--sync", std::to_string(x1), std::to_string(y1), "mouseup", "1"});
  // The events reach the page by another road than the scripts run here.
  const std::string drawn = "return !!document.querySelector('" + cellSelector(r0, c0) + ".active') && !!document.querySelector('" +
                            cellSelector(r1, c1) + ".inrange');";
  if (!w.spinUntil([&] { return w.run(drawn) == "true"; }, 10)) throw std::runtime_error("the drag selected nothing");
}

}  // namespace qv::host
