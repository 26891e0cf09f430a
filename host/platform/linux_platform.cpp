#include "platform/linux_platform.h"

namespace qv::host {

LinuxPlatform::LinuxPlatform(int argc, char** argv) : args_(argv, argv + argc) {}

std::vector<std::string> LinuxPlatform::commandLine() const { return args_; }

}  // namespace qv::host
