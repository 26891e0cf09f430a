#include "window_driver.h"

#include <functional>
#include <memory>

namespace qv::host {

namespace {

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
  pending.done = true;
}

}  // namespace

WindowDriver::WindowDriver(std::vector<std::string> args)
    : args_(std::move(args)), argv_(pointers(args_)), platform_(static_cast<int>(argv_.size()), argv_.data()) {
  auto built = buildAppWindow(platform_);
  if (auto* why = std::get_if<std::string>(&built)) throw std::runtime_error(*why);
  app_ = std::get<AppWindow>(built);
  g_object_add_weak_pointer(G_OBJECT(app_.window), reinterpret_cast<gpointer*>(&app_.window));
  g_signal_connect(app_.view, "script-dialog", G_CALLBACK(onScriptDialog), this);
  gtk_widget_show_all(GTK_WIDGET(app_.window));
  const bool loaded = spinUntil([&] { return !webkit_web_view_is_loading(app_.view) &&
                                             webkit_web_view_get_uri(app_.view) != nullptr; },
                                30);
  if (!loaded) throw std::runtime_error("the page did not load");
}

WindowDriver::~WindowDriver() {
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
  while (!done()) {
    if (expired) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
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

// The page's alerts and questions are recorded and answered at once (a
// question as answer() says, else with "no"), so that no modal dialog waits
// for a person.
gboolean WindowDriver::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto& driver = *static_cast<WindowDriver*>(self);
  driver.dialogs_.push_back(webkit_script_dialog_get_message(dialog));
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    const bool yes = !driver.answers_.empty() && driver.answers_.front();
    if (!driver.answers_.empty()) driver.answers_.pop_front();
    webkit_script_dialog_confirm_set_confirmed(dialog, yes);
  }
  return TRUE;
}

}  // namespace qv::host
