// The floor of any program that shows a web view: a window of the editor's
// size whose whole content is a WebKitGTK view loading an empty white page
// (the start-up benchmark starts it as it starts the editor), or with
// --textarea one plain text field where the keystroke benchmark types.
// --no-compositing draws it as the editor draws where there is no GPU.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/app_config.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), qv::host::kWindowWidth, qv::host::kWindowHeight);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  bool field = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--textarea") field = true;
    if (a == "--no-compositing")
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      field ? "<!doctype html><html><body style=\"margin:0;background:#fff\"><textarea autofocus style=\"position:absolute;"
              "left:170px;top:158px;width:560px;height:24px;font:13px monospace;border:1px solid #2563eb\"></textarea>"
              "<script>document.querySelector('textarea').addEventListener('keydown', (e) => {"
              " if (e.key === 'Escape') e.target.value = ''; });</script></body></html>"
            : "<!doctype html><html><body style=\"background:#fff\"></body></html>",
      nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
