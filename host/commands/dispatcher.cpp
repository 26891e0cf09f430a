#include "commands/dispatcher.h"

#include <nlohmann/json.hpp>

#include "commands/byte_json.h"
#include "commands/files.h"
#include "commands/system_error.h"

namespace qv::host {

namespace {

using nlohmann::json;

// Argument decoding failures carry the text the page shows.
struct ArgError {
  std::string text;
};

std::string jsonTypeWord(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

class Args {
 public:
  Args(std::string_view command, std::string_view argsJson) : command_(command) {
    if (argsJson.empty()) {
      obj_ = json::object();
      return;
    }
    obj_ = json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
    if (!obj_.is_object()) obj_ = json::object();
  }

  std::string text(const std::string& key) const {
    const json& v = need(key);
    if (!v.is_string()) fail(key, "invalid type: " + jsonTypeWord(v) + ", expected a string");
    return v.get<std::string>();
  }

 private:
  const json& need(const std::string& key) const {
    auto it = obj_.find(key);
    if (it == obj_.end())
      fail(key, "command " + command_ + " missing required key " + key);
    return *it;
  }

  [[noreturn]] void fail(const std::string& key, const std::string& reason) const {
    throw ArgError{"invalid args `" + key + "` for command `" + command_ + "`: " + reason};
  }

  std::string command_;
  json obj_;
};

Reply ok(std::string jsonText) { return {true, std::move(jsonText)}; }
Reply err(std::string text) { return {false, std::move(text)}; }

Reply argvCommand(Platform& platform) {
  return ok(json(platform.commandLine()).dump(-1, ' ', false, json::error_handler_t::replace));
}

Reply readFileCommand(const Args& args) {
  const std::string path = args.text("path");
  auto result = readWholeFile(path);
  if (auto* code = std::get_if<int>(&result)) return err(systemErrorText(*code));
  return ok(bytesToJsonArray(std::get<std::vector<std::uint8_t>>(result)));
}

}  // namespace

Reply dispatch(std::string_view command, std::string_view argsJson, Platform& platform) {
  try {
    if (command == "argv") return argvCommand(platform);
    if (command == "read_file") return readFileCommand(Args(command, argsJson));
  } catch (const ArgError& e) {
    return err(e.text);
  }
  return err("Command " + std::string(command) + " not found");
}

}  // namespace qv::host
