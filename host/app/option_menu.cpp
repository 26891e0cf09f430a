/*
 * Shows the list of a page's select element as a GTK menu in the page's own colours. Each opening
 * makes one heap-allocated Popup, which is handed along a chain of callbacks: the web view's
 * signal creates it, a script reads the colours asynchronously, the menu is then built and shown,
 * and an idle callback deletes it after the menu has gone. The web view may close its side at any
 * point in between, so the steps consult the Popup's closed flag before they touch the web view's
 * menu again.
 */
#include "app/option_menu.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qv::host {

namespace {

// The style sheet is installed for the whole screen, so its rules are tied to this class to leave
// other menus alone.
constexpr const char* kMenuClass = "qv-option-menu";
constexpr guint32 kTypingPauseMs = 1000;  // what is typed within a second is one prefix

// The colours of the focused select (or of the body), one a line.
constexpr const char* kReadColours =
    "(() => { const a = document.activeElement;"
    " const s = getComputedStyle(a instanceof HTMLSelectElement ? a : document.body);"
    " return [s.color, s.backgroundColor, s.borderTopColor, s.accentColor].join('\\n'); })()";

// One open list: the web view's menu, where it shows, and the window's own.
struct Popup {
  // The options and the view are references of the Popup's own, since it outlives the signal that
  // brought them; menu stays null until the colours have arrived.
  WebKitOptionMenu* options = nullptr;
  WebKitWebView* view = nullptr;
  GdkRectangle rect{};
  GdkEvent* event = nullptr;
  GtkWidget* menu = nullptr;
  gulong closeHandler = 0;
  bool closed = false;   // the web view's menu is closed (by us or because its select went)
  std::string typed;
  guint32 typedAt = 0;  // the last typed key's time
  std::vector<std::string> labels;  // casefolded, per entry ("" for a group's label)

  // The close handler goes first, because it holds this pointer and the web view's menu may live
  // on. The toolkit's menu is destroyed and then unreferenced, which releases the reference show()
  // took.
  ~Popup() {
    if (closeHandler) g_signal_handler_disconnect(options, closeHandler);
    if (menu) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
    if (event) gdk_event_free(event);
    g_object_unref(options);
    g_object_unref(view);
  }
};

// Gives nothing for text that is no plain colour, such as the "auto" an accent colour may compute
// to, so that callers can fall back.
std::optional<GdkRGBA> colour(const std::string& text) {
  GdkRGBA c;
  if (text.empty() || !gdk_rgba_parse(&c, text.c_str())) return std::nullopt;
  return c;
}

// Weighs two colours by share and gives an opaque result, ignoring their alpha: black over white
// at 0.3 gives 0.7 in each channel.
GdkRGBA mix(const GdkRGBA& over, const GdkRGBA& under, double share) {
  return {over.red * share + under.red * (1 - share), over.green * share + under.green * (1 - share),
          over.blue * share + under.blue * (1 - share), 1.0};
}

// gdk_rgba_to_string gives rgb()/rgba() forms only, so nothing the page
// says reaches the style sheet as text of its own.
std::string css(const GdkRGBA& c) {
  gchar* s = gdk_rgba_to_string(&c);
  std::string out(s);
  g_free(s);
  return out;
}

// One provider is made on first use and kept for the life of the program. Loading a sheet replaces
// its former content, so repeated openings do not pile up styles.
GtkCssProvider* menuStyle() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  return provider;
}

// The page's colours as the menu's style; false where they cannot be read
// (an unreadable or see-through ground), and the toolkit's theme stays.
bool applyColours(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  // Guarantees four entries for the indexing below; a missing one is empty and so reads as no
  // colour.
  parts.resize(4);
  const auto ink = colour(parts[0]), ground = colour(parts[1]);
  if (!ink || !ground || ground->alpha < 1 || ink->alpha == 0) return false;
  // Only ink and ground are required. Without a border colour the edge is 30% ink on the ground;
  // without an accent the hover tint is 15% ink instead of 30% accent.
  const GdkRGBA edge = colour(parts[2]).value_or(mix(*ink, *ground, 0.3));
  const auto accent = colour(parts[3]);
  const GdkRGBA tint = accent ? mix(*accent, *ground, 0.3) : mix(*ink, *ground, 0.15);
  const GdkRGBA dim = mix(*ink, *ground, 0.5);
  const std::string sheet =
      "menu." + std::string(kMenuClass) + " { background-color: " + css(*ground) + "; color: " + css(*ink) +
      "; border: 1px solid " + css(edge) + "; padding: 3px 0; }\n"
      "window." + kMenuClass + " { background-color: " + css(*ground) + "; }\n"
      "menu." + kMenuClass + " menuitem { color: " + css(*ink) + "; background: none; padding: 4px 12px; }\n"
      "menu." + kMenuClass + " menuitem:hover { background-color: " + css(tint) + "; color: " + css(*ink) + "; }\n"
      "menu." + kMenuClass + " menuitem:disabled, menu." + kMenuClass + " menuitem:disabled label { color: " + css(dim) + "; }\n"
      "menu." + kMenuClass + " menuitem label { color: inherit; }\n";
  GError* error = nullptr;
  gtk_css_provider_load_from_data(menuStyle(), sheet.c_str(), -1, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  return true;
}

// Closes the web view's menu once the toolkit's has gone: after the chosen
// entry's activate, which the toolkit emits after the menu's deactivate.
gboolean finish(gpointer data) {
  // Runs once from the idle queue and ends the Popup's life. If the web view closed its menu
  // first, only the deletion is left to do.
  auto* p = static_cast<Popup*>(data);
  if (!p->closed) {
    p->closed = true;
    webkit_option_menu_close(p->options);
  }
  delete p;
  return G_SOURCE_REMOVE;
}

// Typing moves to the next entry whose text begins with what was typed.
gboolean onKey(GtkWidget* menu, GdkEventKey* key, gpointer data) {
  auto* p = static_cast<Popup*>(data);
  // Shortcuts, and below them keys without a printable character such as the arrows, are left to
  // the toolkit's own handling.
  if (key->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
  const gunichar ch = gdk_keyval_to_unicode(key->keyval);
  if (!ch || !g_unichar_isprint(ch)) return FALSE;
  // The pause is counted from the last key, not the first: after a key at 5000 ms, one at 5900
  // extends the prefix and one at 6001 starts anew. The unsigned subtraction stays right when the
  // 32-bit time wraps.
  const bool fresh = p->typed.empty() || key->time - p->typedAt > kTypingPauseMs;
  if (ch == ' ' && fresh) return FALSE;  // Space chooses, as in the toolkit's menus
  if (fresh) p->typed.clear();
  p->typedAt = key->time;
  char utf8[6];
  // g_unichar_to_utf8 writes up to six bytes and no closing NUL, so the returned length is what
  // bounds the append.
  p->typed.append(utf8, g_unichar_to_utf8(ch, utf8));
  gchar* folded = g_utf8_casefold(p->typed.c_str(), -1);
  const std::string prefix = folded;
  g_free(folded);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  const int n = static_cast<int>(g_list_length(items));
  GtkWidget* current = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
  const int at = current ? g_list_index(items, current) : -1;
  // A first letter looks past the current entry, so that pressing it again goes on.
  const int start = fresh ? at + 1 : std::max(at, 0);
  // Goes round the list once. With five entries and the fourth (index 3) current, a fresh letter
  // tries 4, 0, 1, 2, 3; a longer prefix starts at 3, so the current entry stays while it still
  // matches. Disabled entries and group labels are passed over.
  for (int k = 0; k < n; ++k) {
    const int i = (start + k) % n;
    auto* item = GTK_WIDGET(g_list_nth_data(items, i));
    if (i < static_cast<int>(p->labels.size()) && gtk_widget_get_sensitive(item) && p->labels[i].starts_with(prefix)) {
      gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), item);
      break;
    }
  }
  g_list_free(items);
  // The key is consumed even when nothing matches, so a space inside a prefix does not choose an
  // entry.
  return TRUE;
}

void show(Popup* p, bool styled) {
  GtkWidget* menu = gtk_menu_new();
  p->menu = menu;
  // Turns the floating reference into one the Popup owns and its destructor gives back.
  g_object_ref_sink(menu);
  if (styled) gtk_style_context_add_class(gtk_widget_get_style_context(menu), kMenuClass);
  GtkWidget* chosen = nullptr;
  const guint n = webkit_option_menu_get_n_items(p->options);
  for (guint i = 0; i < n; ++i) {
    WebKitOptionMenuItem* option = webkit_option_menu_get_item(p->options, i);
    const gchar* text = webkit_option_menu_item_get_label(option);
    // The indent is for display only; the folded label below is made from the bare text, so typing
    // matches without the spaces.
    const std::string label = webkit_option_menu_item_is_group_child(option) ? std::string("    ") + (text ? text : "")
                                                                              : (text ? text : "");
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    const bool group = webkit_option_menu_item_is_group_label(option);
    gtk_widget_set_sensitive(item, !group && webkit_option_menu_item_is_enabled(option));
    if (const gchar* tip = webkit_option_menu_item_get_tooltip(option); tip && *tip) gtk_widget_set_tooltip_text(item, tip);
    gchar* folded = g_utf8_casefold(text ? text : "", -1);
    p->labels.push_back(group ? "" : folded);
    g_free(folded);
    // The same index serves the web view's entries, the menu's children and the labels, so each
    // entry must add exactly one item and one label, in order.
    g_object_set_data(G_OBJECT(item), "qv-index", GUINT_TO_POINTER(i));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                       auto* pp = static_cast<Popup*>(data);
                       if (!pp->closed)
                         webkit_option_menu_activate_item(pp->options, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(it), "qv-index")));
                     }),
                     p);
    if (webkit_option_menu_item_is_selected(option)) chosen = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }
  gtk_widget_set_size_request(menu, p->rect.width, -1);
  g_signal_connect(menu, "key-press-event", G_CALLBACK(onKey), p);
  // The Popup cannot be deleted here, while the menu is still emitting the signal and an entry's
  // activate may yet need it.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) { g_idle_add(finish, data); }), p);

  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(p->view));
  int x = p->rect.x, y = p->rect.y;
  // The menu is anchored in the top-level window, so the select's place is moved from view to
  // window coordinates: with the view 40 pixels down, (10, 20) becomes (10, 60).
  gtk_widget_translate_coordinates(GTK_WIDGET(p->view), top, p->rect.x, p->rect.y, &x, &y);
  const GdkRectangle anchor{x, y, p->rect.width, p->rect.height};
  gtk_menu_set_reserve_toggle_size(GTK_MENU(menu), FALSE);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(p->view), nullptr);
  if (styled) {
    // The menu sits in a popup window of its own, which needs the class too for the sheet's window
    // rule to apply.
    GtkWidget* shell = gtk_widget_get_toplevel(menu);
    if (GTK_IS_WINDOW(shell)) gtk_style_context_add_class(gtk_widget_get_style_context(shell), kMenuClass);
  }
  // Where there is no room below the select, the menu may flip above it, slide or shrink.
  g_object_set(menu, "anchor-hints", GDK_ANCHOR_FLIP_Y | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE, nullptr);
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(top), &anchor, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, p->event);
  if (chosen) gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), chosen);
}

void onColours(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Popup*>(data);
  std::string text;
  // When the script fails the text stays empty, applyColours returns false and the menu is shown
  // in the toolkit's theme.
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    if (jsc_value_is_string(value)) {
      gchar* s = jsc_value_to_string(value);
      text = s;
      g_free(s);
    }
    g_object_unref(value);
  }
  if (p->closed) {  // the select went while its colours were read
    // No menu exists yet, so no deactivate will ever bring finish(); the Popup has to be deleted
    // here.
    delete p;
    return;
  }
  show(p, applyColours(text));
}

gboolean onShowOptionMenu(WebKitWebView* view, WebKitOptionMenu* options, GdkEvent* event, GdkRectangle* rect, gpointer) {
  auto* p = new Popup;
  p->options = WEBKIT_OPTION_MENU(g_object_ref(options));
  p->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  p->rect = *rect;
  // The menu's own event is preferred to the signal's; either is copied, because the popup happens
  // after this handler has returned.
  if (GdkEvent* e = webkit_option_menu_get_event(options) ? webkit_option_menu_get_event(options) : event)
    p->event = gdk_event_copy(e);
  p->closeHandler = g_signal_connect(options, "close", G_CALLBACK(+[](WebKitOptionMenu*, gpointer data) {
                                       auto* pp = static_cast<Popup*>(data);
                                       pp->closed = true;
                                       // While the colours are being read there is no menu and the
                                       // flag alone is set; later, deactivating the menu leads to
                                       // finish().
                                       if (pp->menu) gtk_menu_shell_deactivate(GTK_MENU_SHELL(pp->menu));
                                     }),
                                     p);
  webkit_web_view_evaluate_javascript(view, kReadColours, -1, nullptr, nullptr, nullptr, onColours, p);
  // TRUE tells the web view that the menu is handled here, so it shows none of its own.
  return TRUE;
}

}  // namespace

void showOptionMenusInPageColours(WebKitWebView* view) {
  g_signal_connect(view, "show-option-menu", G_CALLBACK(onShowOptionMenu), nullptr);
}

}  // namespace qv::host
