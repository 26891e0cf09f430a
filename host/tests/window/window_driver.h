#pragma once
// Drives the real window from code: builds it as the program does, shows it,
// waits for the page and runs scripts in the page's own world. Every wait has
// a deadline, so a broken window fails instead of hanging.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window.h"
#include "platform/linux_platform.h"

namespace qv::host {

// Calls fn(data) every `ms` milliseconds for as long as it is in scope; the
// timer goes with it, so `data` may live on the stack beside it (declare it
// first). fn must keep returning G_SOURCE_CONTINUE.
class Repeat {
 public:
  Repeat(guint ms, GSourceFunc fn, gpointer data) : id_(g_timeout_add(ms, fn, data)) {}
  ~Repeat() { g_source_remove(id_); }
  Repeat(const Repeat&) = delete;
  Repeat& operator=(const Repeat&) = delete;

 private:
  guint id_;
};

class WindowDriver {
 public:
  // `args` is the command line the page sees through argv; `answers` are
  // given to the first questions (see yes()), also to those the page asks
  // while it starts, before the constructor returns. With `answering` off
  // from the start (see answering()) the test answers even a dialog of the
  // page's start itself, and the constructor returns once the page loaded.
  explicit WindowDriver(std::vector<std::string> args = {"quorvantile"}, std::vector<bool> answers = {},
                        bool answering = true);
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // Runs `body` as the body of an async function in the page and returns the
  // JSON of its result ("undefined" when none); a thrown exception or a
  // missed deadline throws std::runtime_error.
  std::string run(const std::string& body, double seconds = 30);

  // Runs the event loop until `done` holds or the deadline passes.
  bool spinUntil(const std::function<bool()>& done, double seconds);

  // The window, or null once it was destroyed (closed).
  GtkWindow* window() const { return app_.window; }
  WebKitWebView* view() const { return app_.view; }
  LinuxPlatform& platform() { return platform_; }
  // The messages of the page's alerts and questions so far, as the window's
  // message dialogs showed them.
  const std::vector<std::string>& dialogs() const { return dialogs_; }
  // The page's questions are answered "いいえ" and its alerts closed as soon
  // as they show, unless `yes` holds answers to give first, in turn, or the
  // test answers them itself (answering off).
  std::vector<bool>& yes() { return yes_; }
  void answering(bool on) { answering_ = on; }
  // The message dialog the window shows now, or null.
  GtkDialog* shownMessage() const;
  // Answers to give the next questions first, in order (then "いいえ").
  void answer(std::initializer_list<bool> yes) { yes_.insert(yes_.end(), yes); }

 private:
  static gboolean watchMessages(gpointer self);

  std::vector<std::string> args_;
  std::vector<char*> argv_;
  LinuxPlatform platform_;
  AppWindow app_;
  std::vector<std::string> dialogs_;
  std::vector<bool> yes_;
  bool answering_ = true;
  guint watch_ = 0;
};

}  // namespace qv::host
