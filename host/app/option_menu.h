#pragma once
// The list a <select> of the page drops down. The web view's own list is a
// menu of the toolkit's theme placed over the select, which stays light on a
// dark page and, near the screen's edge, scrolls its last entries out of
// sight. The window shows its own menu instead: below the select (above it
// where there is no room), as wide as the select, sized to all its entries,
// and in the colours the page gives the select.
//
// What the page tells the window, through standard style properties of the
// focused select read when the list opens (the window knows no theme):
// `color` and `background-color` are the entries' text and ground,
// `border-top-color` the menu's edge, `accent-color` (where not `auto`) the
// tint of the entry under the pointer or keys. Without a focused select the
// page's body is read; where nothing can be read the toolkit's theme stays.
//
// Keys are the toolkit menu's (arrows, Home, End, Enter, Escape); typing
// moves to the next entry whose text begins with what was typed within a
// second. Choosing an entry sets the select's value and fires its change
// event, as the web view's own list does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::host {

// Shows `view`'s option menus as described above.
void showOptionMenusInPageColours(WebKitWebView* view);

}  // namespace qv::host
