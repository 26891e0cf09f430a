#include "user_input.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <sys/wait.h>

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

void typeInto(WindowDriver& w, int r, int c, const std::string& text) {
  clickOn(w, cellSelector(r, c));
  xdotool(w, {"type", "--delay", "60", text});
  xdotool(w, {"key", "Return"});
}

std::string windowTitle(WindowDriver& w) {
  const char* t = gtk_window_get_title(w.window());
  return t ? t : "";
}

void bringToFront(WindowDriver& w) {
  gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(w.window())));
  gdk_display_sync(gdk_display_get_default());
  w.spinUntil([] { return false; }, 0.2);
}

void closeAsWindowManager(WindowDriver& w) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(w.window()));
  if (!window || !GDK_IS_X11_WINDOW(window)) throw std::runtime_error("the window is not on an X server");
  Display* display = GDK_WINDOW_XDISPLAY(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, GDK_WINDOW_XID(window), False, NoEventMask, &event)) throw std::runtime_error("XSendEvent failed");
  XFlush(display);
}

}  // namespace qv::host
