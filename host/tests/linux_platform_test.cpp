// The Linux platform's own logic, and its launches through the desktop's real
// default-handler machinery (GIO) with a recording handler registered in
// private XDG folders.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/linux_platform.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a handler that never ran
// shows up as a mismatch in the caller's check.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for a launched handler to have written its record.
std::string waitFor(const fs::path& p) {
  // Tries for up to 5 seconds, 200 times 25 ms, because the handler runs as a separate process
  // that the launch does not wait for. If nothing appears, the result is an empty string.
  for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return slurp(p);
}

TEST(LinuxPlatform, DefaultAppsToolOfTheRunningDesktopFirst) {
  const std::set<std::string> all{"gnome-control-center", "systemsettings", "xfce4-mime-settings"};
  // The desktop's own tool comes first, also when its name is one of several split by colons.
  // Without a match, or when that tool is absent, another installed one is taken: KDE with only
  // xfce4-mime-settings gets that.
  struct Case {
    const char* desktops;
    std::set<std::string> installed;
    std::vector<std::string> expected;  // empty: none
  } cases[] = {
      {"GNOME", all, {"gnome-control-center", "default-apps"}},
      {"ubuntu:GNOME", all, {"gnome-control-center", "default-apps"}},
      {"KDE", all, {"systemsettings", "kcm_componentchooser"}},
      {"XFCE", all, {"xfce4-mime-settings"}},
      {"KDE", {"xfce4-mime-settings"}, {"xfce4-mime-settings"}},
      {"", {"systemsettings"}, {"systemsettings", "kcm_componentchooser"}},
      {"GNOMEISH", {"systemsettings", "gnome-control-center"}, {"gnome-control-center", "default-apps"}},
      {"GNOME", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktops);
    // The lookup is passed in as a function, so the result depends on the case's set and not on
    // the programs of the machine running the test.
    auto got = defaultAppsCommand(c.desktops, [&](const std::string& p) { return c.installed.count(p) > 0; });
    EXPECT_EQ(got.value_or(std::vector<std::string>{}), c.expected);
  }
}

TEST(LinuxPlatform, SavedNamesWithoutExtensionGetCsv) {
  // Only a dot inside the last name with text after it counts as an extension. A trailing dot is
  // absorbed, "name." becoming "name.csv"; the leading dot of .hidden and the dot in the folder
  // d.x do not count. An extension already there is kept, whatever it is.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/name", "/d/name.csv"},         {"/d/name.csv", "/d/name.csv"}, {"/d/name.TSV", "/d/name.TSV"},
      {"/d/name.", "/d/name.csv"},        {"/d/.hidden", "/d/.hidden.csv"}, {"/d.x/name", "/d.x/name.csv"},
      {"/d/データ.txt", "/d/データ.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(withDefaultExtension(in), out) << in;
}

// A desktop whose default handler for web addresses and PDF files is a
// script that writes down the one argument it was given.
class Launching : public ::testing::Test {
 protected:
  // Runs once, before the first launch, because GIO may keep what it has read from these folders;
  // changing them between tests could go unnoticed.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qv-launch-XXXXXX";
    root_ = new fs::path(::mkdtemp(tmpl));
    const fs::path apps = *root_ / "data" / "applications";
    fs::create_directories(apps);
    fs::create_directories(*root_ / "config");
    const fs::path recorder = *root_ / "recorder";
    // Records the argument count and the first argument, so an address split at a space would
    // start with a number other than 1. Writing to a .tmp name and renaming it means the record is
    // complete as soon as it exists.
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$QV_LAUNCH_RECORD.tmp\"\n"
                               "mv \"$QV_LAUNCH_RECORD.tmp\" \"$QV_LAUNCH_RECORD\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    // %u stands for a single address, and the MimeType line declares what the handler can open.
    // The file's name is the id that mimeapps.list refers to.
    std::ofstream(apps / "qv-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;application/pdf;\n";
    std::ofstream(*root_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=qv-recorder.desktop\n"
           "x-scheme-handler/https=qv-recorder.desktop\napplication/pdf=qv-recorder.desktop\n";
    // Before GIO reads any of them.
    g_setenv("XDG_DATA_HOME", (*root_ / "data").c_str(), TRUE);
    // The system folders stay for the media-type database.
    g_setenv("XDG_DATA_DIRS", ((*root_ / "data").string() + ":/usr/local/share:/usr/share").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (*root_ / "config").c_str(), TRUE);
    // The system-wide setting is redirected too, so the machine's own default applications cannot
    // take part.
    g_setenv("XDG_CONFIG_DIRS", (*root_ / "config").c_str(), TRUE);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  std::string launched(const std::function<LaunchError(LinuxPlatform&)>& launch) {
    // A new name for each launch, so that waitFor cannot find the record of an earlier one.
    const fs::path record = *root_ / ("record-" + std::to_string(++count_));
    // The handler inherits the environment at launch, so this has to be set before the platform is
    // called.
    g_setenv("QV_LAUNCH_RECORD", record.c_str(), TRUE);
    char prog[] = "quorvantile";
    char* argv[] = {prog};
    LinuxPlatform platform(1, argv);
    const LaunchError error = launch(platform);
    if (error) return "error: " + *error;
    return waitFor(record);
  }

  // Static because each test gets its own fixture object while the folder and the counter serve
  // them all.
  static fs::path* root_;
  static int count_;
};

fs::path* Launching::root_ = nullptr;
int Launching::count_ = 0;

TEST_F(Launching, AddressesReachTheHandlerWholeAsOneArgument) {
  // The second address is full of shell syntax. Passed through a shell it would be split or run;
  // as a plain argument it comes back unchanged after "1|".
  for (const char* url : {"https://example.com/a?b=1&c=2^3", "http://x/ $(touch /tmp/qv-pwned) \"q\";ls|cat `id`"}) {
    EXPECT_EQ(launched([&](LinuxPlatform& p) { return p.openUrl(url); }), std::string("1|") + url);
  }
  // This file would exist if the $(touch ...) part had been run.
  EXPECT_FALSE(fs::exists("/tmp/qv-pwned"));
}

TEST_F(Launching, FilesOpenWithTheirDefaultViewer) {
  // The space and the ampersand would show a path that was split or left in its escaped address
  // form.
  const fs::path pdf = *root_ / "a b&c.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n";
  // GIO hands a local file to the viewer by its path, as one argument.
  EXPECT_EQ(launched([&](LinuxPlatform& p) { return p.openFile(pdf.string()); }), "1|" + pdf.string());
}

TEST_F(Launching, NoHandlerIsAnError) {
  // No handler is registered for this scheme, so the launch itself must report the failure;
  // launched() then returns at once without waiting for a record.
  const std::string got = launched([](LinuxPlatform& p) { return p.openUrl("httpx://nothing-handles-this"); });
  EXPECT_TRUE(got.starts_with("error: ")) << got;
}

}  // namespace
}  // namespace qv::host
