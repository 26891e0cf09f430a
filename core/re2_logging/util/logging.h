#ifndef UTIL_LOGGING_H_
#define UTIL_LOGGING_H_
// Stands in for RE2's util/logging.h (found first on RE2's include path):
// the same checks and macros without its string streams, which would bring
// the standard library's streams and locales into the WebAssembly core for
// messages the core never shows (it builds RE2 with log_errors off). A
// failed CHECK still aborts, as RE2's own does; DCHECK is assert.
#include <assert.h>
#include <stdlib.h>

#include "util/util.h"

#define DCHECK(condition) assert(condition)
#define DCHECK_EQ(val1, val2) assert((val1) == (val2))
#define DCHECK_NE(val1, val2) assert((val1) != (val2))
#define DCHECK_LE(val1, val2) assert((val1) <= (val2))
#define DCHECK_LT(val1, val2) assert((val1) < (val2))
#define DCHECK_GE(val1, val2) assert((val1) >= (val2))
#define DCHECK_GT(val1, val2) assert((val1) > (val2))

namespace re2_logging {

// Takes whatever a message would have said, and drops it.
struct Sink {
  template <class T>
  Sink& operator<<(const T&) {
    return *this;
  }
};

struct Message {
  Sink& stream() { return sink; }
  Sink sink;
};

struct FatalMessage {
  Sink& stream() { return sink; }
  [[noreturn]] ~FatalMessage() { abort(); }
  Sink sink;
};

}  // namespace re2_logging

#define CHECK(x) \
  if (x) {       \
  } else         \
    re2_logging::FatalMessage().stream()
#define CHECK_LT(x, y) CHECK((x) < (y))
#define CHECK_GT(x, y) CHECK((x) > (y))
#define CHECK_LE(x, y) CHECK((x) <= (y))
#define CHECK_GE(x, y) CHECK((x) >= (y))
#define CHECK_EQ(x, y) CHECK((x) == (y))
#define CHECK_NE(x, y) CHECK((x) != (y))

#define LOG_INFO re2_logging::Message()
#define LOG_WARNING re2_logging::Message()
#define LOG_ERROR re2_logging::Message()
#define LOG_FATAL re2_logging::FatalMessage()
#define LOG_QFATAL LOG_FATAL

#ifdef NDEBUG
#define LOG_DFATAL LOG_ERROR
#else
#define LOG_DFATAL LOG_FATAL
#endif

#define LOG(severity) LOG_##severity.stream()

#define VLOG(x) \
  if ((x) > 0) { \
  } else         \
    LOG_INFO.stream()

#endif  // UTIL_LOGGING_H_
