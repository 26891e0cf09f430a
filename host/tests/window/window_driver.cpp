/*
 * Runs the real window inside a test by turning the GTK main loop itself, so the page, its scripts
 * and its dialogs go on while the test waits. Scripts finish through a callback that fills a
 * shared result, and the waiting call turns the loop until that result is marked done. A repeating
 * timer on the same loop notes and answers message dialogs, so it acts only while something runs
 * the loop. The constructor builds and shows the window and waits for its page before any script
 * is run.
 */
#include "window_driver.h"

#include <functional>
#include <memory>

namespace qv::host {

namespace {

// The result points into the strings' own buffers and has no closing null, so `args` must stay
// alive and unchanged while it is used.
std::vector<char*> pointers(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& a : args) out.push_back(a.data());
  return out;
}

struct Pending {
  bool done = false;
  std::string json;
  std::string error;
};

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned by the call: the caller may have given up waiting.
  std::shared_ptr<Pending> hold(*static_cast<std::shared_ptr<Pending>*>(data));
  // Each call allocates one holder, freed here; `hold` keeps the result alive to the end of this
  // function.
  delete static_cast<std::shared_ptr<Pending>*>(data);
  auto& pending = *hold;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    pending.error = error ? error->message : "no result";
    g_clear_error(&error);
  } else {
    if (JSCException* e = jsc_context_get_exception(jsc_value_get_context(value))) {
      pending.error = jsc_exception_get_message(e);
    } else if (jsc_value_is_undefined(value)) {
      pending.json = "undefined";
    } else {
      char* json = jsc_value_to_json(value, 0);
      pending.json = json ? json : "undefined";
      g_free(json);
    }
    g_object_unref(value);
  }
  // Set on failure as well as success, since this flag is all that run() waits for.
  pending.done = true;
}

}  // namespace

WindowDriver::WindowDriver(std::vector<std::string> args, std::vector<bool> answers, bool answering)
    : args_(std::move(args)),
      argv_(pointers(args_)),
      platform_(static_cast<int>(argv_.size()), argv_.data()),
      yes_(std::move(answers)),
      answering_(answering) {
  auto built = buildAppWindow(platform_);
  if (auto* why = std::get_if<std::string>(&built)) throw std::runtime_error(*why);
  app_ = std::get<AppWindow>(built);
  // Started before the window is shown, so that a question asked during page start is answered
  // while the waits below turn the loop.
  watch_ = g_timeout_add(30, watchMessages, this);
  // GTK nulls app_.window when the window is destroyed, which tells the destructor there is
  // nothing left to destroy.
  g_object_add_weak_pointer(G_OBJECT(app_.window), reinterpret_cast<gpointer*>(&app_.window));
  gtk_widget_show_all(GTK_WIDGET(app_.window));
  // A view that has not begun loading also reports that it is not loading, hence the second test
  // for an address.
  const bool loaded = spinUntil([&] { return !webkit_web_view_is_loading(app_.view) &&
                                             webkit_web_view_get_uri(app_.view) != nullptr; },
                                30);
  if (!loaded) throw std::runtime_error("the page did not load");
  // The help button shows once the page found its manual; until then the
  // buttons beside it may still move. (A dialog left to the test holds the
  // page's script, and this one with it.)
  if (answering_)
    run("for (let i = 0; i < 200 && document.getElementById('help')?.hidden !== false; i++)"
        "  await new Promise((resolve) => setTimeout(resolve, 50));");
}

WindowDriver::~WindowDriver() {
  // The timer holds `this`, so it has to stop before the members go.
  g_source_remove(watch_);
  if (app_.window) {
    g_object_remove_weak_pointer(G_OBJECT(app_.window), reinterpret_cast<gpointer*>(&app_.window));
    gtk_widget_destroy(GTK_WIDGET(app_.window));
  }
}

bool WindowDriver::spinUntil(const std::function<bool()>& done, double seconds) {
  // Blocks in the loop like gtk_main does, so that the window runs at its real
  // pace; a timer wakes it for the deadline and to look at `done` now and then.
  bool expired = false;
  const guint deadline = g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  // `done` is tested before the deadline, so a condition that comes true at the last moment still
  // counts; one that stays false makes a plain pause of `seconds`.
  while (!done()) {
    if (expired) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  // A deadline that fired has removed itself; one still waiting points at the local `expired` and
  // must not outlive it.
  if (!expired) g_source_remove(deadline);
  g_source_remove(tick);
  return ok;
}

std::string WindowDriver::run(const std::string& body, double seconds) {
  auto pending = std::make_shared<Pending>();
  webkit_web_view_call_async_javascript_function(app_.view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, onFinished,
                                                 new std::shared_ptr<Pending>(pending));
  if (!spinUntil([&] { return pending->done; }, seconds)) throw std::runtime_error("the script missed its deadline");
  if (!pending->error.empty()) throw std::runtime_error(pending->error);
  return pending->json;
}

GtkDialog* WindowDriver::shownMessage() const {
  GtkDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
        gtk_window_get_transient_for(GTK_WINDOW(l->data)) == app_.window)
      found = GTK_DIALOG(l->data);
  g_list_free(all);
  return found;
}

// Records each message dialog once and, while answering, answers it, so that
// no modal dialog waits for a person.
gboolean WindowDriver::watchMessages(gpointer data) {
  auto& self = *static_cast<WindowDriver*>(data);
  GtkDialog* dialog = self.shownMessage();
  if (!dialog) return G_SOURCE_CONTINUE;
  // The mark sits on the dialog, so the 30 ms polls record each one once, even with answering off.
  if (!g_object_get_data(G_OBJECT(dialog), "qv-seen")) {
    g_object_set_data(G_OBJECT(dialog), "qv-seen", dialog);
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    self.dialogs_.push_back(text ? text : "");
    g_free(text);
  }
  if (!self.answering_) return G_SOURCE_CONTINUE;
  if (gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_YES)) {
    // With answers {true, false}, the first question gets yes, the second no, and later ones no
    // because the list is empty; alerts use up no answer.
    const bool yes = !self.yes_.empty() && self.yes_.front();
    if (!self.yes_.empty()) self.yes_.erase(self.yes_.begin());
    gtk_dialog_response(dialog, yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
  } else {
    gtk_dialog_response(dialog, GTK_RESPONSE_CLOSE);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace qv::host
