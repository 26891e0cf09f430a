/*
 * Sorts a subcommand's words into flags, valued options and positionals in one pass from left to
 * right, and checks the number of positionals only afterwards, so a bad option is reported before
 * a wrong count.
 */
#include "args.h"

#include "failure.h"

namespace qv::cli {

std::optional<std::string> Args::value(const std::string& name) const {
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

Args parseArgs(const std::vector<std::string>& words, const ArgSpec& accepted) {
  Args args;
  bool options = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An empty word or a lone "-" is positional too.
    if (!options || word.size() < 2 || word[0] != '-') {
      args.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      options = false;
      continue;
    }
    const auto eq = word.find('=');
    const std::string name = word.substr(0, eq);
    // A flag written with "=" is not taken as a flag.
    if (accepted.flags.count(name) && eq == std::string::npos) {
      args.flags.insert(name);
    } else if (accepted.valued.count(name) || name == kDelimiterOption) {
      if (eq != std::string::npos) {
        args.values[name] = word.substr(eq + 1);
      } else if (i + 1 < words.size()) {
        // The next word is taken even if it starts with "-": "--delimiter --" stores "--" and
        // options stay on. A repeated option keeps its last value.
        args.values[name] = words[++i];
      } else {
        throw UsageError(name + " の値がありません。");
      }
    } else {
      throw UsageError("知らないオプションです: " + word);
    }
  }
  if (args.positional.size() < accepted.minPositional) throw UsageError("引数が足りません。");
  // Counting from 0, this index is the first word too many.
  if (args.positional.size() > accepted.maxPositional) throw UsageError("引数が多すぎます: " + args.positional[accepted.maxPositional]);
  return args;
}

}  // namespace qv::cli
