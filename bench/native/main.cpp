// Runs every registered benchmark group; each prints "name: value" lines.
// `qvbench NAME...` runs only the groups named.
#include <cstring>
#include <map>
#include <string>

#include "harness.h"

namespace qv::bench {

static std::map<std::string, Group>& groups() {
  static std::map<std::string, Group> all;
  return all;
}

int registerGroup(const char* name, Group run) {
  groups()[name] = run;
  return 0;
}

}  // namespace qv::bench

int main(int argc, char** argv) {
  for (const auto& [name, run] : qv::bench::groups()) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || name == argv[i];
    if (wanted) run();
  }
  return 0;
}
