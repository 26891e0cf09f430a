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
// The screen position of the centre of the first shown match of a selector.
std::pair<int, int> onScreen(WindowDriver& w, const std::string& selector);
void clickOn(WindowDriver& w, const std::string& selector);
std::string cellSelector(int r, int c);
// Clicks the cell, types the text and commits it with Enter.
void typeInto(WindowDriver& w, int r, int c, const std::string& text);
std::string windowTitle(WindowDriver& w);
// Puts the window above the others, so that pointer and keys reach it.
void bringToFront(WindowDriver& w);
// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
void closeAsWindowManager(WindowDriver& w);

}  // namespace qv::host
