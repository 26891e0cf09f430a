#pragma once
// What the commands need of the operating system beyond plain file calls.
// One implementation per system; tests substitute their own.
#include <string>
#include <vector>

namespace qv::host {

class Platform {
 public:
  virtual ~Platform() = default;
  // Every command-line argument of the process, the program itself first.
  virtual std::vector<std::string> commandLine() const = 0;
};

}  // namespace qv::host
