/*
 * Gives the device, inode and size of a regular file. Links are followed, and a failed stat or any
 * other kind of entry gives none.
 */
#include "engine/platform/file_identity.h"

#include <sys/stat.h>

namespace velmor::platform {

std::optional<FileFacts> file_facts(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileFacts facts;
  facts.identity.device = static_cast<std::uint64_t>(st.st_dev);
  facts.identity.inode = static_cast<std::uint64_t>(st.st_ino);
  facts.size = static_cast<std::uint64_t>(st.st_size);
  return facts;
}

}  // namespace velmor::platform
