#pragma once
// Input to the real window as a user gives it: pointer and keyboard events
// through the X server (xdotool), while the window keeps running. Each call
// throws std::runtime_error when it cannot be done.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "window_driver.h"

namespace qv::host {

void xdotool(WindowDriver& w, const std::vector<std::string>& args);
// The screen position of the centre of the first shown match of a selector.
std::pair<int, int> onScreen(WindowDriver& w, const std::string& selector);
void clickOn(WindowDriver& w, const std::string& selector);
// A secondary-button click (the context menu's).
void rightClickOn(WindowDriver& w, const std::string& selector);
// Clicks the entry of the grid's open context menu that has this text.
void chooseMenuEntry(WindowDriver& w, const std::string& label);
std::string cellSelector(int r, int c);
// Clicks the cell, types the text and commits it with Enter.
void typeInto(WindowDriver& w, int r, int c, const std::string& text);
std::string windowTitle(WindowDriver& w);
// A file's bytes as they are on disk now (what a save wrote).
std::string slurp(const std::filesystem::path& p);

}  // namespace qv::host
