#pragma once
// Reading a whole file back, and writing one, in the host's tests.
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

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace qv::host
