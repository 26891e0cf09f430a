#include "user_input.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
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

std::vector<std::string> pointerTo(int x, int y, std::vector<std::string> then) {
  int px = -1, py = -1;
  if (GdkDisplay* display = gdk_display_get_default())
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &px, &py);
  std::vector<std::string> args{"mousemove"};
  // xdotool's wait never ends when the pointer already stands there.
  if (px != x || py != y) args.push_back("--sync");
  args.insert(args.end(), {std::to_string(x), std::to_string(y)});
  args.insert(args.end(), then.begin(), then.end());
  return args;
}

namespace {

// A click of the button at (x, y).
void clickAt(WindowDriver& w, int x, int y, const char* button) {
  xdotool(w, pointerTo(x, y, {"click", button}));
}

// The screen position of the centre of the element that `find` (the body of
// a script) returns; `what` names it in errors. An element that a click just
// asked for may take a moment to show: the page handles input in its own time.
std::pair<int, int> centreOf(WindowDriver& w, const std::string& find, const std::string& what) {
  const std::string json = w.run(
      "for (let i = 0; i < 100; i++) {"
      "  const e = (() => {" + find + "})();"
      "  if (e) { const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; }"
      "  await new Promise((resolve) => setTimeout(resolve, 50));"
      "}"
      "throw new Error('not shown: " + what + "');");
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
  clickAt(w, x, y, "1");
}

void clickWidget(WindowDriver& w, GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, ox = 0, oy = 0;
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  if (!gtk_widget_translate_coordinates(widget, top, box.width / 2, box.height / 2, &x, &y))
    throw std::runtime_error("the widget is not shown");
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  clickAt(w, ox + x, oy + y, "1");
}

void rightClickOn(WindowDriver& w, const std::string& selector) {
  const auto [x, y] = onScreen(w, selector);
  clickAt(w, x, y, "3");
}

void chooseMenuEntry(WindowDriver& w, const std::string& label) {
  const auto [x, y] = centreOf(
      w, "return [...document.querySelectorAll('.lattis-menu .lattis-menu-item')].find((e) => e.textContent === '" + label + "');",
      label);
  clickAt(w, x, y, "1");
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
  xdotool(w, pointerTo(x0, y0, {"mousedown", "1"}));
  xdotool(w, pointerTo(x1, y1, {"mouseup", "1"}));
  // The events reach the page by another road than the scripts run here.
  const std::string drawn = "return !!document.querySelector('" + cellSelector(r0, c0) + ".active') && !!document.querySelector('" +
                            cellSelector(r1, c1) + ".inrange');";
  if (!w.spinUntil([&] { return w.run(drawn) == "true"; }, 10)) throw std::runtime_error("the drag selected nothing");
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
