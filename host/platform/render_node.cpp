/*
 * Scans a directory for a render node the user can both read and write.
 */
#include "platform/render_node.h"

#include <dirent.h>
#include <unistd.h>

#include <string_view>

namespace qv::host {

bool hasGpuRenderNode(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  // A missing or unreadable directory counts as no node.
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (!std::string_view(e->d_name).starts_with("renderD")) continue;
    // An inaccessible node doesn't end the search; a later one may pass.
    if (::access((dir + "/" + e->d_name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace qv::host
