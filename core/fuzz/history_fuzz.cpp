// libFuzzer target: random documents and random sequences of edits,
// transactions, undo, redo, structural edits, merges and saves (see
// history_property.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/history_property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every other input also keeps a journal and replays it after each step.
  const std::string failure = qv::prop::runHistoryProperty(data, size, size % 2 == 1);
  if (!failure.empty()) {
    std::fprintf(stderr, "history property: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
