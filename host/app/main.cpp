// The native shell: one window whose content is a web view showing the
// embedded page; the page reaches the machine through the commands.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_config.h"
#include "app/window.h"
#include "platform/linux_platform.h"

namespace {

using namespace qv::host;

[[noreturn]] void failSetup(const std::string& why) {
  std::fprintf(stderr, "Failed to setup app: %s\n", why.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond a file-size limit then fails with EFBIG and is reported,
  // instead of the signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);

  // The command line belongs to the page, whole: GTK is not given it, so no
  // argument changes what the toolkit does.
  LinuxPlatform platform(argc, argv);
  g_set_prgname(kApplicationId);
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) failSetup("cannot open a display");

  auto built = buildAppWindow(platform);
  if (auto* why = std::get_if<std::string>(&built)) failSetup(*why);
  const AppWindow app = std::get<AppWindow>(built);

  gtk_widget_show_all(GTK_WIDGET(app.window));
  gtk_window_present(app.window);
  gtk_main();
  return 0;
}
