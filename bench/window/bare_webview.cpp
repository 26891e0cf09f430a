// The floor of any program that shows a web view: a window of the editor's
// size whose whole content is a WebKitGTK view loading an empty white page.
// The start-up benchmark starts it as it starts the editor.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_config.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), qv::host::kWindowWidth, qv::host::kWindowHeight);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body style=\"background:#fff\"></body></html>",
                            nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
