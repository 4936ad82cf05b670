#include "engine/platform/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmor::platform {

std::vector<std::string> remove_own_leftovers(const std::string& dir,
                                              const std::function<bool(const std::string& name)>& is_leftover) {
  std::vector<std::string> removed;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return removed;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return removed;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && is_leftover(name)) names.push_back(name);
  }
  // Judged and removed relative to the opened directory, so a directory swapped
  // in under the same name in the meantime is never touched.
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0) removed.push_back(name);
  }
  ::closedir(listing);  // closes fd
  return removed;
}

bool process_exists(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace velmor::platform
