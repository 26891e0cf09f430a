// qv stats: filled in below.
#include "commands.h"
#include "failure.h"
namespace qv::cli {
void runStats(const Words&) { throw UsageError("stats は未実装です"); }
}  // namespace qv::cli
