#include "engine/platform/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velmor {
namespace {

// Removes the entry `name` of the directory `parent_fd` (AT_FDCWD for a path of
// the caller). Directories are opened relative to their parent and without
// following links, so a link swapped in meanwhile is never walked into.
int remove_entry(int parent_fd, const char* name) {
  struct stat info {};
  if (fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;

  if (!S_ISDIR(info.st_mode)) {
    // A link's own permissions mean nothing, and changing them would change its target.
    if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
      fchmodat(parent_fd, name, (info.st_mode & 07777) | S_IWUSR, 0);
    if (unlinkat(parent_fd, name, 0) != 0) return errno == ENOENT ? 0 : errno;
    return 0;
  }

  int status = 0;
  if ((info.st_mode & S_IRWXU) != S_IRWXU &&
      fchmodat(parent_fd, name, (info.st_mode & 07777) | S_IRWXU, 0) != 0)
    status = errno;

  const int dir_fd =
      openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) {
    status = errno;
  } else if (DIR* dir = fdopendir(dir_fd)) {
    // Names first, removal after, so the listing is not disturbed by the removals.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    if (errno != 0) status = errno;
    for (const std::string& entry_name : names) {
      const int entry_status = remove_entry(dirfd(dir), entry_name.c_str());
      if (entry_status != 0) status = entry_status;
    }
    closedir(dir);
  } else {
    status = errno;
    close(dir_fd);
  }

  if (unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) status = errno;
  return status;
}

}  // namespace

int remove(const std::string& path) { return remove_entry(AT_FDCWD, path.c_str()); }

int remove_at(int dir_fd, const std::string& name) { return remove_entry(dir_fd, name.c_str()); }

}  // namespace velmor
