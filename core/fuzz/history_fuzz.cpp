// libFuzzer target: random documents and random sequences of edits,
// transactions, undo, redo, row splices and saves (see history_property.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/history_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = qv::prop::runHistoryProperty(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "history property: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
