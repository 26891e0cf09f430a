#pragma once
#include "platform/platform.h"

namespace qv::host {

class LinuxPlatform final : public Platform {
 public:
  // The arguments exactly as main received them, before any toolkit took its own.
  LinuxPlatform(int argc, char** argv);
  std::vector<std::string> commandLine() const override;

 private:
  std::vector<std::string> args_;
};

}  // namespace qv::host
