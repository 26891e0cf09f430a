/*
 * Builds error text from the pointer strerror_r returns, which need not be buf.
 */
#include "os_error.h"

#include <cstring>

namespace qv::cli {

std::string systemErrorText(int code) {
  char buf[256];
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

}  // namespace qv::cli
