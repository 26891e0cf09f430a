#include "commands/dispatcher.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "commands/args.h"
#include "commands/byte_json.h"
#include "commands/files.h"
#include "io/file_stamp.h"
#include "io/system_error.h"

namespace qv::host {

namespace {

using nlohmann::json;
using io::systemErrorText;

inline constexpr const char* kHelpFileName = "quorvantile-help.pdf";

Reply ok(std::string_view jsonText) { return {true, SharedText(jsonText)}; }
Reply err(std::string_view text) { return {false, SharedText(text)}; }
Reply null() { return ok("null"); }
Reply started(const LaunchError& error) { return error ? err(*error) : null(); }

std::string jsonText(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
Reply pathOrNull(const std::optional<std::string>& path) { return ok(path ? jsonText(*path) : "null"); }

Reply readFile(const Args& args) {
  const std::string path = args.text("path");
  std::optional<JsonArrayWriter> text;
  const int code = readInPieces(
      path, [&](std::size_t expected) { text.emplace(expected); },
      [&](std::span<const std::uint8_t> piece) { text->append(piece); });
  if (code) return err(systemErrorText(code));
  return {true, text->finish()};
}

// The file's stamp (io/file_stamp.h) as a JSON text, null when there is no file.
Reply stampReply(const std::string& path) {
  int error = 0;
  const auto stamp = io::fileStamp(path, &error);
  if (error) return err(systemErrorText(error));
  return ok(stamp ? jsonText(*stamp) : "null");
}

Reply statFile(const Args& args) { return stampReply(args.text("path")); }

// With `expect`, the write is made only while the file still has that stamp
// ("" for no file): a file another program changed since the page read or
// wrote it is refused with kChangedOnDisk, and the reply is the new stamp.
Reply writeFile(const Args& args) {
  const std::string path = args.text("path");
  const ParsedBytes bytes = args.bytes("bytes");
  const std::optional<std::string> expect = args.optionalText("expect");
  if (expect) {
    int error = 0;
    const auto now = io::fileStamp(path, &error);
    if (error) return err(systemErrorText(error));
    if (now.value_or("") != *expect) return err(kChangedOnDisk);
  }
  if (const int code = replaceFile(path, bytes.bytes())) return err(systemErrorText(code));
  return expect ? stampReply(path) : null();
}

// Only web addresses, told apart byte for byte: "HTTPS://" and every other
// scheme are refused.
Reply openUrl(const Args& args, Platform& platform) {
  const std::string url = args.text("url");
  if (!url.starts_with("https://") && !url.starts_with("http://")) return err("invalid url");
  return started(platform.openUrl(url));
}

// The help document goes to a private per-user directory, replacing whatever
// has the file's name there (a link is replaced, never followed).
Reply openHelpPdf(const Args& args, Platform& platform) {
  const ParsedBytes bytes = args.bytes("bytes");
  const std::string dir = platform.privateTempDirectory();
  const int dirFd = openPrivateDirectory(dir);
  if (dirFd < 0) return err(systemErrorText(-dirFd));
  const int code = replaceFileAt(dirFd, kHelpFileName, bytes.bytes());
  ::close(dirFd);
  if (code) return err(systemErrorText(code));
  return started(platform.openFile(dir + "/" + kHelpFileName));
}

}  // namespace

Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform) {
  try {
    if (command == "argv") return ok(jsonText(platform.commandLine()));
    if (command == "read_file") return readFile(Args(command, argsJson));
    if (command == "write_file") return writeFile(Args(command, argsJson));
    if (command == "stat_file") return statFile(Args(command, argsJson));
    if (command == "pick_open_path") return pathOrNull(platform.pickOpenPath());
    if (command == "pick_save_path")
      return pathOrNull(platform.pickSavePath(Args(command, argsJson).text("defaultName")));
    if (command == "open_url") return openUrl(Args(command, argsJson), platform);
    if (command == "open_help_pdf") return openHelpPdf(Args(command, argsJson), platform);
    if (command == "open_default_apps") return started(platform.openDefaultAppsSettings());
  } catch (const ArgError& e) {
    return err(e.text);
  } catch (const std::system_error& e) {
    // No memory for the reply of a huge file, say.
    return err(e.code().message());
  }
  return err("Command " + std::string(command) + " not found");
}

}  // namespace qv::host
