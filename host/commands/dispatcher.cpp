#include "commands/dispatcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "commands/args.h"
#include "commands/byte_json.h"
#include "commands/files.h"
#include "commands/journal.h"
#include "io/file_stamp.h"
#include "io/system_error.h"

namespace qv::host {

FileStretch::~FileStretch() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

using nlohmann::json;
using io::systemErrorText;

inline constexpr const char* kHelpFileName = "quorvantile-help.pdf";

Reply ok(std::string_view jsonText) { return {true, SharedText(jsonText)}; }
Reply err(std::string_view text) { return {false, SharedText(text)}; }
Reply null() { return ok("null"); }
Reply started(const LaunchError& error) { return error ? err(*error) : null(); }

std::string jsonText(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
Reply textOrNull(const std::optional<std::string>& text) { return ok(text ? jsonText(*text) : "null"); }

Reply readFile(const Args& args) {
  const std::string path = args.text("path");
  std::optional<JsonArrayWriter> text;
  const int code = readInPieces(
      path, [&](std::size_t expected) { text.emplace(expected); },
      [&](std::span<const std::uint8_t> piece) { text->append(piece); });
  if (code) return err(systemErrorText(code));
  return {true, text->finish()};
}

// What identifies one state of a file: device, inode, size and change time.
std::string identityOf(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The raw form of read_file, for our own page: {path, offset, length,
// maxBytes?, identity?} answers with the file's read-only descriptor and
// that stretch, which the web process reads straight into the page's
// memory (one copy, from the file), and the result {"size": the file's
// size, "identity": ...}. A file over
// maxBytes is refused before anything is read ("file too large: N bytes");
// a file whose identity is no longer the one given ("the file changed while
// it was read") too, so that pieces of two states never mix.
Reply readFileRaw(const Args& args) {
  const std::string path = args.text("path");
  const std::uint64_t offset = args.count("offset");
  const std::uint64_t length = args.count("length");
  FileStretch file(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, 0);
  const int fd = file.fd();
  if (fd < 0) return err(systemErrorText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(systemErrorText(errno));
  if (S_ISDIR(st.st_mode)) return err(systemErrorText(EISDIR));
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (args.has("maxBytes") && size > args.count("maxBytes"))
    return err("file too large: " + std::to_string(size) + " bytes");
  const std::string identity = identityOf(st);
  if (args.has("identity") && args.text("identity") != identity) return err("the file changed while it was read");
  if (offset > size) return err("the file changed while it was read");
  Reply reply = ok("{\"size\":" + std::to_string(size) + ",\"identity\":" + jsonText(identity) + "}");
  reply.stretch = FileStretch(file.release(), offset, std::min(length, size - offset));
  return reply;
}

// Writes under way in pieces (write_file with a stage), by token. Only our
// own page makes them, one save at a time; a few are kept so that a page
// that went away mid-save cannot pile them up (a dropped one removes its
// side file and leaves the target as it was).
class PendingWrites {
 public:
  std::string add(std::unique_ptr<ReplaceWriter> writer) {
    if (writers_.size() >= 4) writers_.erase(writers_.begin());
    std::string token = std::to_string(++last_);
    token.insert(0, 1, 'w');
    writers_.emplace(token, std::move(writer));
    return token;
  }
  ReplaceWriter* find(const std::string& token) {
    const auto it = writers_.find(token);
    return it == writers_.end() ? nullptr : it->second.get();
  }
  void drop(const std::string& token) { writers_.erase(token); }

 private:
  std::map<std::string, std::unique_ptr<ReplaceWriter>> writers_;
  std::uint64_t last_ = 0;
};

PendingWrites& pendingWrites() {
  static PendingWrites writes;
  return writes;
}

// write_file in pieces: {path, stage: "begin"} gives {"token"}; then
// {token, stage: "piece"} with the bytes sent raw beside the call, as many
// times as needed; {token, stage: "commit"} puts the file in place, and
// {token, stage: "abort"} gives up (the target stays as it was).
Reply writeFileStaged(const Args& args, const RawTransfer& raw) {
  const std::string stage = args.text("stage");
  PendingWrites& writes = pendingWrites();
  if (stage == "begin") {
    auto writer = std::make_unique<ReplaceWriter>();
    if (const int code = writer->begin(args.text("path"))) return err(systemErrorText(code));
    return ok("{\"token\":" + jsonText(writes.add(std::move(writer))) + "}");
  }
  const std::string token = args.text("token");
  ReplaceWriter* writer = writes.find(token);
  if (stage == "abort") {
    writes.drop(token);
    return null();
  }
  if (!writer) return err("no write under way for this token");
  int code = 0;
  if (stage == "piece") code = writer->write(raw.bytes);
  else if (stage == "commit") code = writer->commit();
  else return err("unknown stage " + stage);
  if (code || stage == "commit") writes.drop(token);
  return code ? err(systemErrorText(code)) : null();
}

Reply writeFile(const Args& args, const RawTransfer& raw) {
  if (args.has("stage")) return writeFileStaged(args, raw);
  const std::string path = args.text("path");
  const ParsedBytes bytes = args.bytes("bytes");
  if (const int code = replaceFile(path, bytes.bytes())) return err(systemErrorText(code));
  return null();
}

// The file's stamp (io/file_stamp.h) as a JSON text, null when there is no
// file: the page takes it before it reads a file and compares it before a
// plain save, so that a file another program changed meanwhile is not
// overwritten unasked.
Reply statFile(const Args& args) {
  int error = 0;
  const auto stamp = io::fileStamp(args.text("path"), &error);
  if (error) return err(systemErrorText(error));
  return ok(stamp ? jsonText(*stamp) : "null");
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

// The recovery journals (commands/journal.h), named by the page.
// journal_list answers {"dir", "journals": [{"name", "size", "modified",
// "live"}]} (modified in milliseconds since 1970; live: a window is writing
// it); journal_append {name, bytes (or
// sent raw), fresh?, base?, stamp?} (base: the file's path, whose copy is
// kept beside a journal begun anew while it has that stamp); journal_read
// {name, base?} the bytes of the journal or of that copy; journal_remove
// {name} both.
Reply journalCommand(std::string_view command, const Args& args, Platform& platform, const RawTransfer& raw) {
  const std::string dir = platform.journalDirectory();
  if (command == "journal_list") {
    std::vector<JournalEntry> entries;
    if (const int code = listJournals(dir, entries)) return err(systemErrorText(code));
    json list = json::array();
    for (const JournalEntry& e : entries)
      list.push_back({{"name", e.name}, {"size", e.size}, {"modified", e.modifiedMs}, {"live", e.live}});
    return ok(jsonText(json{{"dir", dir}, {"journals", list}}));
  }
  const std::string name = args.text("name");
  if (!isJournalName(name)) return err("invalid journal name");
  int code = 0;
  if (command == "journal_append") {
    const bool fresh = args.has("fresh") && args.count("fresh") != 0;
    const std::string base = args.has("base") ? args.text("base") : std::string();
    const std::string stamp = args.has("stamp") ? args.text("stamp") : std::string();
    if (args.has("bytes")) {
      const ParsedBytes bytes = args.bytes("bytes");
      code = appendJournal(dir, name, bytes.bytes(), fresh, base, stamp);
    } else {
      code = appendJournal(dir, name, raw.bytes, fresh, base, stamp);
    }
  } else if (command == "journal_read") {
    std::vector<std::uint8_t> bytes;
    code = readJournal(dir, name, bytes, args.has("base") && args.count("base") != 0);
    if (!code) {
      JsonArrayWriter text(bytes.size());
      text.append(bytes);
      return {true, text.finish()};
    }
  } else {
    code = removeJournal(dir, name);
  }
  return code ? err(systemErrorText(code)) : null();
}

}  // namespace

Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform, const RawTransfer& raw) {
  try {
    if (command == "argv") return ok(jsonText(platform.commandLine()));
    if (command == "read_file") return raw.rawReply ? readFileRaw(Args(command, argsJson)) : readFile(Args(command, argsJson));
    if (command == "write_file") return writeFile(Args(command, argsJson), raw);
    if (command == "stat_file") return statFile(Args(command, argsJson));
    if (command == "pick_open_path") return textOrNull(platform.pickOpenPath());
    if (command == "pick_save_path") {
      const Args args(command, argsJson);
      return textOrNull(platform.pickSavePath(args.text("defaultName"), args.has("folder") ? args.text("folder") : ""));
    }
    if (command == "working_folder") return ok(jsonText(platform.workingFolder()));
    if (command == "clipboard_text") return textOrNull(platform.clipboardText());
    if (command == "open_url") return openUrl(Args(command, argsJson), platform);
    if (command == "open_help_pdf") return openHelpPdf(Args(command, argsJson), platform);
    if (command == "open_default_apps") return started(platform.openDefaultAppsSettings());
    if (command == "journal_list" || command == "journal_append" || command == "journal_read" ||
        command == "journal_remove")
      return journalCommand(command, Args(command, command == "journal_list" ? "{}" : argsJson), platform, raw);
  } catch (const ArgError& e) {
    return err(e.text);
  } catch (const std::system_error& e) {
    // No memory for the reply of a huge file, say: an error of the system,
    // told as every other one.
    const auto& category = e.code().category();
    if (category == std::system_category() || category == std::generic_category())
      return err(systemErrorText(e.code().value()));
    return err(e.code().message());
  }
  return err("Command " + std::string(command) + " not found");
}

}  // namespace qv::host
