#pragma once
// Reading a whole file back in the host's tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qv::host {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qv::host
