#pragma once
// The platform on a Linux desktop: GTK's native file chooser (which uses the
// desktop portal where there is one) and the desktop's default handlers
// through GIO, launched from argument vectors.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

typedef struct _GtkWindow GtkWindow;

namespace qv::host {

class LinuxPlatform final : public Platform {
 public:
  // The arguments exactly as main received them, before any toolkit took its own.
  LinuxPlatform(int argc, char** argv);

  // The window the dialogs are modal to, and whose screen launches use.
  void setParentWindow(GtkWindow* window) { parent_ = window; }

  std::vector<std::string> commandLine() const override;
  std::optional<std::string> pickOpenPath() override;
  std::optional<std::string> pickSavePath(const std::string& defaultName, const std::string& folder) override;
  std::string workingFolder() const override { return workingFolder_; }
  std::optional<std::string> clipboardText() override;
  LaunchError openUrl(const std::string& url) override;
  LaunchError openFile(const std::string& path) override;
  LaunchError openDefaultAppsSettings() override;
  std::string privateTempDirectory() const override;
  std::string journalDirectory() const override;

 private:
  LaunchError launchUri(const char* uri);

  std::vector<std::string> args_;
  std::string workingFolder_;
  GtkWindow* parent_ = nullptr;
};

// The program and arguments that open the default-applications settings of
// the desktop named by XDG_CURRENT_DESKTOP (a colon-separated list), among
// the programs `installed` reports; the running desktop's own tool first.
// None when no known tool is installed.
std::optional<std::vector<std::string>> defaultAppsCommand(
    std::string_view currentDesktops, const std::function<bool(const std::string&)>& installed);

// A save dialog's name without an extension gets the default one.
std::string withDefaultExtension(const std::string& path);

}  // namespace qv::host
