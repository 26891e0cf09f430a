#pragma once
// Input to the real window as a user gives it: pointer and keyboard events
// through the X server (xdotool), while the window keeps running. Each call
// throws std::runtime_error when it cannot be done.
#include <string>
#include <utility>
#include <vector>

#include "window_driver.h"

namespace qv::host {

void xdotool(WindowDriver& w, const std::vector<std::string>& args);
// xdotool's words that move the pointer to (x, y), waiting until it is there,
// and then do `then` (e.g. click 1).
std::vector<std::string> pointerTo(int x, int y, std::vector<std::string> then = {});
// The screen position of the centre of the first shown match of a selector.
std::pair<int, int> onScreen(WindowDriver& w, const std::string& selector);
void clickOn(WindowDriver& w, const std::string& selector);
// Clicks the middle of a shown widget of any of the program's windows.
void clickWidget(WindowDriver& w, GtkWidget* widget);
// A secondary-button click (the context menu's).
void rightClickOn(WindowDriver& w, const std::string& selector);
// Clicks the entry of the grid's open context menu that has this text.
void chooseMenuEntry(WindowDriver& w, const std::string& label);
std::string cellSelector(int r, int c);
// Clicks the cell, types the text (again, when the input tool lost a
// character of it) and commits it with Enter.
void typeInto(WindowDriver& w, int r, int c, const std::string& text);
std::string windowTitle(WindowDriver& w);
// Presses on one cell and releases on another: the block between selected.
void dragSelect(WindowDriver& w, int r0, int c0, int r1, int c1);

// The desktop clipboard through xclip, as another program would use it:
// xclip run with the arguments and `input`, giving what it printed; what the
// clipboard holds once it holds `want` (or what it last held); and text put
// there (xclip keeps serving it until another program takes the clipboard).
std::string xclip(WindowDriver& w, const std::vector<std::string>& args, const std::string& input = "");
std::string desktopClipboard(WindowDriver& w, const std::string& want);
void putOnDesktopClipboard(WindowDriver& w, const std::string& text);
// Puts the window above the others, so that pointer and keys reach it.
void bringToFront(WindowDriver& w);
// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void closeAsWindowManager(WindowDriver& w);

}  // namespace qv::host
