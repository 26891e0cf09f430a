#pragma once
// What the commands need of the operating system beyond plain file calls:
// the command line, the file dialogs and handing things to the desktop.
// One implementation per system; tests substitute a recording one.
#include <optional>
#include <string>
#include <vector>

namespace qv::host {

// The outcome of handing something to the system: empty once it has been
// started, otherwise the error text for the page.
using LaunchError = std::optional<std::string>;

class Platform {
 public:
  virtual ~Platform() = default;

  // Every command-line argument of the process, the program itself first.
  virtual std::vector<std::string> commandLine() const = 0;

  // The system's modal open and save dialogs, offering one filter "CSV"
  // (csv, tsv, txt; csv is the default extension). The chosen full path, or
  // none when the dialog was cancelled or could not be shown.
  // The save dialog starts in `folder` when one is given (the document's).
  virtual std::optional<std::string> pickOpenPath() = 0;
  virtual std::optional<std::string> pickSavePath(const std::string& defaultName, const std::string& folder) = 0;

  // The folder the program was started in, against which relative paths of
  // the command line are read.
  virtual std::string workingFolder() const = 0;

  // The text the desktop's clipboard holds, in whichever text form its
  // owner offers it; none when it holds no text.
  virtual std::optional<std::string> clipboardText() = 0;

  // Has the system's default handler open a web address, or a file by its
  // absolute path. The address or path reaches the handler whole: no shell
  // or other interpreter sees it. Nothing is waited for once started.
  virtual LaunchError openUrl(const std::string& url) = 0;
  virtual LaunchError openFile(const std::string& path) = 0;

  // Opens the desktop's settings for default applications.
  virtual LaunchError openDefaultAppsSettings() = 0;

  // The per-user directory for temporary copies such as the help document.
  // It need not exist yet; the caller creates it and checks it is private.
  virtual std::string privateTempDirectory() const = 0;

  // The per-user folder of the recovery journals (under the state home). It
  // need not exist yet; the caller creates it and checks it is private.
  virtual std::string journalDirectory() const { return privateTempDirectory() + "/journal"; }
};

}  // namespace qv::host
