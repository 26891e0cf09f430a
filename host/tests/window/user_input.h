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

}  // namespace qv::host
