#pragma once
// Watching another program's window from outside, as the X server shows it:
// the program started as a child, its top-level window found by its process
// id, the window's pixels read back after each change the server reports
// (XDamage), and keys and clicks sent as a user's (XTest).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::bench {

using XClock = std::chrono::steady_clock;

inline double msSince(XClock::time_point t) {
  return std::chrono::duration<double, std::milli>(XClock::now() - t).count();
}

// A child process; killed and reaped when it goes out of scope.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::setpgid(0, 0);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Child() {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The pixels of a window's rectangle, 32 bits each.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
  bool operator==(const Pixels&) const = default;
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

class XWatch {
 public:
  XWatch() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no display");
    // Windows of other programs come and go between two requests about them.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    int error = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error)) throw std::runtime_error("no XDamage");
    pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  // Closing the connection frees the damage object (the window may be gone).
  ~XWatch() { XCloseDisplay(display_); }
  XWatch(const XWatch&) = delete;
  XWatch& operator=(const XWatch&) = delete;

  // Waits for a shown top-level window of the process and watches it from
  // then on; false when none showed before the deadline.
  bool findWindow(pid_t pid, double seconds) {
    const auto t = XClock::now();
    while (msSince(t) < seconds * 1000) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n);
      for (unsigned i = 0; i < n && !window_; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        if (windowPid(children[i]) == pid) window_ = children[i];
      }
      if (children) XFree(children);
      if (window_) {
        damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
        XSync(display_, False);
        return true;
      }
      ::usleep(1000);
    }
    return false;
  }

  Window window() const { return window_; }

  std::string title() {
    XTextProperty prop;
    std::string text;
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False), name = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    } else if (XGetWMName(display_, window_, &prop) && prop.value) {
      text.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
      XFree(prop.value);
    }
    return text;
  }

  Pixels grab(int x, int y, int width, int height) {
    Pixels p{width, height, {}};
    XImage* image = XGetImage(display_, window_, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return p;
    p.px.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) p.px[static_cast<std::size_t>(row) * width + col] = XGetPixel(image, col, row);
    XDestroyImage(image);
    return p;
  }

  // Waits for changes of the window until `done` holds after one (it is
  // also asked once at the start); false at the deadline.
  bool untilShown(const std::function<bool()>& done, double seconds) {
    const auto t = XClock::now();
    if (done()) return true;
    while (msSince(t) < seconds * 1000) {
      if (!XPending(display_)) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, 50);
        if (!XPending(display_)) {
          // A change may come without an event (a resize): look now and then.
          if (done()) return true;
          continue;
        }
      }
      bool changed = false;
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == damageEvent_ + XDamageNotify) changed = true;
      }
      if (changed) {
        XDamageSubtract(display_, damage_, None, None);
        if (done()) return true;
      }
    }
    return false;
  }

  // Throws away the changes reported so far.
  void drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
    }
    XDamageSubtract(display_, damage_, None, None);
    XSync(display_, False);
  }

  void key(const char* keysym, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym)), press, CurrentTime);
    XFlush(display_);
  }
  void tap(const char* keysym) {
    key(keysym, true);
    key(keysym, false);
  }
  // A click of the first button at a point of the window.
  void click(int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display_, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

 private:
  pid_t windowPid(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    return pid;
  }

  Display* display_;
  int damageEvent_ = 0;
  Atom pidAtom_ = 0;
  Window window_ = 0;
  Damage damage_ = 0;
};

}  // namespace qv::bench
