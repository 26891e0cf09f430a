#pragma once
// The words after a subcommand: options (anywhere, "--" ends them) and the
// positional words in order.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::cli {

// What a subcommand accepts. Options with a value take it as the next word
// or after "=" ("--to utf-8", "--to=utf-8").
struct ArgSpec {
  std::set<std::string> valued;
  std::set<std::string> flags;
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  bool has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> value(const std::string& name) const;
};

// Every subcommand takes the fields' delimiter (see load.h).
inline const std::string kDelimiterOption = "--delimiter";

// Throws UsageError on an unknown option, a missing value or a wrong number
// of positional words.
Args parseArgs(const std::vector<std::string>& words, const ArgSpec& accepted);

}  // namespace qv::cli
