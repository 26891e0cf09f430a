#pragma once
// The one window: a web view showing the embedded page, the command bridge
// between the page and the commands, and the rules that keep the view on its
// own page. Used by main and by the tests and benchmarks that drive the real
// window.
#include <string>
#include <variant>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux_platform.h"

namespace qv::host {

struct AppWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Builds the window `main` (not yet shown) loading the default document, with
// the bridge answering through `platform`, which must outlive the window.
// Closing the window ends gtk_main without asking the page.
// Needs an initialised GTK. The reason when it cannot be built.
std::variant<AppWindow, std::string> buildAppWindow(LinuxPlatform& platform);

}  // namespace qv::host
