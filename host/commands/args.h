#pragma once
// The named arguments of one call, decoded by key. Values are located in the
// argument object's text and decoded only when asked for, so that a byte
// array of a whole file never becomes a tree of JSON values.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/byte_json.h"

namespace qv::host {

// An argument that cannot be decoded; `text` is the error the page sees.
struct ArgError {
  std::string text;
};

class Args {
 public:
  // `json` is the argument object; empty means no arguments.
  Args(std::string_view command, std::string_view json);

  // Each throws ArgError when the key is missing or its value has another type.
  std::string text(std::string_view key) const;
  ParsedBytes bytes(std::string_view key) const;
  // A whole number from 0 to 2^53.
  std::uint64_t count(std::string_view key) const;
  bool has(std::string_view key) const;

 private:
  std::string_view value(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

  std::string command_;
  bool wellFormed_ = true;
  std::vector<std::pair<std::string, std::string_view>> values_;  // key, value text
};

}  // namespace qv::host
