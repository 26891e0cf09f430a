#include "io/system_error.h"

#include <cstring>

namespace qv::io {

std::string systemErrorText(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

}  // namespace qv::io
