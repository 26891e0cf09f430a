#include "platform/linux_platform.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "app/app_config.h"

namespace qv::host {

namespace {

// Frees a GLib string on the way out of a scope.
struct GFreeString {
  // Owned by this struct. g_free accepts null, so a GLib call that returned nothing needs no
  // special case; a copy would free the string twice.
  char* text;
  ~GFreeString() { g_free(text); }
};

// "csv" → "*.[cC][sS][vV]": GTK 3 matches patterns case-sensitively.
std::string caselessPattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    pattern += '[';
    // The g_ascii functions ignore the locale, so the pattern is the same under every language
    // setting.
    pattern += static_cast<char>(g_ascii_tolower(c));
    pattern += static_cast<char>(g_ascii_toupper(c));
    pattern += ']';
  }
  return pattern;
}

GtkFileFilter* csvFilter() {
  // Starts with a floating reference that the chooser takes over when the filter is added, so
  // nobody here unrefs it.
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "CSV");
  for (const char* ext : {"csv", "tsv", "txt"}) gtk_file_filter_add_pattern(filter, caselessPattern(ext).c_str());
  return filter;
}

// Shows one chooser modally; the chosen path, or none when it was cancelled
// or could not be shown.
std::optional<std::string> runChooser(GtkWindow* parent, GtkFileChooserAction action, const char* title,
                                      const std::string* currentName, const std::string& folder = {}) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  if (!dialog) return std::nullopt;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_add_filter(chooser, csvFilter());
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (currentName) gtk_file_chooser_set_current_name(chooser, currentName->c_str());
  }
  std::optional<std::string> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GFreeString path{gtk_file_chooser_get_filename(chooser)};
    if (path.text) chosen = path.text;
  }
  g_object_unref(dialog);
  return chosen;
}

// lstat doesn't follow links, so a dangling symlink counts as existing. Any failure, such as an
// unsearchable directory, counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct SettingsTool {
  std::vector<std::string_view> desktops;  // XDG_CURRENT_DESKTOP names it belongs to
  // argv[0] is both looked up and run, so it must be present.
  std::vector<std::string> argv;
};

// The order matters: when no tool of the running desktop is installed, the first installed entry
// wins.
const std::vector<SettingsTool>& settingsTools() {
  static const std::vector<SettingsTool> tools{
      {{"GNOME", "Unity", "Budgie"}, {"gnome-control-center", "default-apps"}},
      {{"KDE"}, {"systemsettings", "kcm_componentchooser"}},
      {{"XFCE"}, {"xfce4-mime-settings"}},
  };
  return tools;
}

}  // namespace

LinuxPlatform::LinuxPlatform(int argc, char** argv) : args_(argv, argv + argc) {
  GFreeString here{g_get_current_dir()};
  workingFolder_ = here.text;
}

std::vector<std::string> LinuxPlatform::commandLine() const { return args_; }

std::optional<std::string> LinuxPlatform::pickOpenPath() {
  return runChooser(parent_, GTK_FILE_CHOOSER_ACTION_OPEN, "開く", nullptr);
}

std::string withDefaultExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  // Only the last component is examined, so the dot in "/x.y/a" doesn't count and the result is
  // "/x.y/a.csv".
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // ".hidden" has no extension either; "a.b" has one.
  const auto dot = name.rfind('.');
  // A dot counts only with text on both sides: "a.b" is kept, ".hidden" becomes ".hidden.csv", and
  // "a." becomes "a.csv" without a second dot.
  if (dot != std::string_view::npos && dot != 0 && dot + 1 < name.size()) return path;
  return path + (name.ends_with('.') ? "csv" : ".csv");
}

std::optional<std::string> LinuxPlatform::pickSavePath(const std::string& defaultName, const std::string& folder) {
  std::string name = defaultName, in = folder;
  for (;;) {
    auto chosen = runChooser(parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "名前を付けて保存", &name, in);
    if (!chosen) return std::nullopt;
    const std::string full = withDefaultExtension(*chosen);
    // The dialog asked before replacing the name as typed, not the one with
    // the extension added: an existing file of that name is offered again,
    // in the folder it is in, so that replacing it is confirmed there.
    if (full == *chosen || !exists(full)) return full;
    const auto slash = full.rfind('/');
    name = full.substr(slash + 1);
    in = slash == 0 ? "/" : full.substr(0, slash);
  }
}

std::optional<std::string> LinuxPlatform::clipboardText() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // GTK asks the owner for each text form it knows (UTF8_STRING, text/plain,
  // STRING, ...), which the web view's own reading does not.
  GFreeString text{gtk_clipboard_wait_for_text(clipboard)};
  if (!text.text) return std::nullopt;
  return std::string(text.text);
}

LaunchError LinuxPlatform::launchUri(const char* uri) {
  GAppLaunchContext* context = nullptr;
  if (parent_) context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(
                     gtk_widget_get_display(GTK_WIDGET(parent_))));
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri, context, &error);
  // The launch only borrows the context, so it is released here on success and failure alike.
  if (context) g_object_unref(context);
  if (ok) return std::nullopt;
  // Copied before the error that owns the message is cleared.
  std::string text = error ? error->message : "launch failed";
  g_clear_error(&error);
  return text;
}

LaunchError LinuxPlatform::openUrl(const std::string& url) { return launchUri(url.c_str()); }

LaunchError LinuxPlatform::openFile(const std::string& path) {
  GError* error = nullptr;
  GFreeString uri{g_filename_to_uri(path.c_str(), nullptr, &error)};
  if (!uri.text) {
    std::string text = error ? error->message : "invalid path";
    g_clear_error(&error);
    return text;
  }
  return launchUri(uri.text);
}

std::optional<std::vector<std::string>> defaultAppsCommand(
    std::string_view currentDesktops, const std::function<bool(const std::string&)>& installed) {
  // Compares whole names, case-sensitively. "ubuntu:GNOME" is tried as "ubuntu", then as "GNOME",
  // which matches the first entry.
  auto runningHere = [&](const SettingsTool& tool) {
    std::string_view rest = currentDesktops;
    while (!rest.empty()) {
      const auto cut = rest.find(':');
      const std::string_view name = rest.substr(0, cut);
      for (std::string_view d : tool.desktops)
        if (name == d) return true;
      rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
    return false;
  };
  for (const SettingsTool& tool : settingsTools())
    if (runningHere(tool) && installed(tool.argv[0])) return tool.argv;
  // Second pass: any installed tool will do, whatever desktop it belongs to.
  for (const SettingsTool& tool : settingsTools())
    if (installed(tool.argv[0])) return tool.argv;
  return std::nullopt;
}

LaunchError LinuxPlatform::openDefaultAppsSettings() {
  // Null when unset; the empty string used instead matches no desktop, leaving the choice to the
  // second pass.
  const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
  auto command = defaultAppsCommand(desktops ? desktops : "", [](const std::string& program) {
    GFreeString found{g_find_program_in_path(program.c_str())};
    return found.text != nullptr;
  });
  if (!command) return "program not found";
  // Holds pointers into the strings of command, which must stay unchanged until the spawn returns.
  // The closing null marks the end of the list.
  std::vector<char*> argv;
  for (std::string& a : *command) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Not waited for; GLib reaps the child itself.
  if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error))
    return std::nullopt;
  std::string text = error ? error->message : "program not found";
  g_clear_error(&error);
  return text;
}

std::string LinuxPlatform::journalDirectory() const {
  // XDG_STATE_HOME, or ~/.local/state where it is not set.
  return std::string(g_get_user_state_dir()) + "/" + kApplicationId;
}

// GLib owns the directory string, so it is copied and not freed.
std::string LinuxPlatform::privateTempDirectory() const {
  // XDG_RUNTIME_DIR is the user's own temporary directory; GLib falls back to
  // the user's cache directory where there is none.
  return std::string(g_get_user_runtime_dir()) + "/" + kApplicationId;
}

}  // namespace qv::host
