/*
 * Joins the fields of one stat call into text, without opening the file.
 */
#include "io/file_stamp.h"

#include <cerrno>
#include <sys/stat.h>

namespace qv::io {

std::optional<std::string> fileStamp(const std::string& path, int* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno == ENOENT ? 0 : errno;
    return std::nullopt;
  }
  if (error) *error = 0;
  // Nanoseconds carry no leading zeros: 5 s and 40 ns end in "5.40", so compare stamps only for
  // equality.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace qv::io
