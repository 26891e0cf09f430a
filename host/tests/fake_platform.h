#pragma once
// A platform that shows and starts nothing but records what would have been
// shown or started, and answers as the test says.
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::host {

class FakePlatform : public Platform {
 public:
  std::vector<std::string> args{"/usr/bin/quorvantile"};
  std::optional<std::string> dialogAnswer;  // the path a dialog returns, none for cancel
  LaunchError launchAnswer;                 // what every launch returns
  std::string tempDir;
  std::string workingDir = "/home/user";
  std::optional<std::string> clipboard;

  std::vector<std::string> shown;    // "open", or "save " + the proposed name
  std::vector<std::string> started;  // "url " + address, "file " + path, or "default-apps"

  std::vector<std::string> commandLine() const override { return args; }
  std::optional<std::string> pickOpenPath() override {
    shown.push_back("open");
    return dialogAnswer;
  }
  std::optional<std::string> pickSavePath(const std::string& defaultName, const std::string& folder) override {
    shown.push_back("save " + defaultName + (folder.empty() ? "" : " in " + folder));
    return dialogAnswer;
  }
  std::string workingFolder() const override { return workingDir; }
  std::optional<std::string> clipboardText() override { return clipboard; }
  LaunchError openUrl(const std::string& url) override { return record("url " + url); }
  LaunchError openFile(const std::string& path) override { return record("file " + path); }
  LaunchError openDefaultAppsSettings() override { return record("default-apps"); }
  std::string privateTempDirectory() const override { return tempDir; }

 private:
  LaunchError record(std::string what) {
    if (!launchAnswer) started.push_back(std::move(what));
    return launchAnswer;
  }
};

}  // namespace qv::host
