#include "engine/platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace velmor::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a directory for reading; below the root a link in the last component is
// refused, so a directory swapped for a link during the walk is not followed.
DirHandle open_directory(const std::string& path, bool follow_link, int& error_number) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!follow_link) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_number = errno == ELOOP ? ENOENT : errno;  // ELOOP: it became a link meanwhile
    return nullptr;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    error_number = errno;
    ::close(fd);
  }
  return DirHandle(dir);
}

FileFacts facts_of(const struct stat& st) {
  return {static_cast<unsigned>(st.st_mode & 07777), static_cast<std::uint64_t>(st.st_size),
          st.st_mtime};
}

// One directory whose subdirectories are still to be walked.
struct Frame {
  std::string path;
  std::vector<std::string> subdirs;
  size_t next = 0;
};

// Reads one directory: reports its files and returns the names of its subdirectories.
// False when `visit` asked to stop.
bool read_directory(DIR* dir, const std::string& dir_path,
                    const std::function<bool(const TreeEntry&)>& visit, Frame& frame) {
  const int dfd = dirfd(dir);
  std::string path;
  TreeEntry entry;
  entry.path = &path;
  while (true) {
    errno = 0;
    dirent* d = readdir(dir);
    if (d == nullptr) {
      if (errno != 0) {
        path = dir_path;
        entry.kind = TreeEntryKind::unreadable_directory;
        entry.error_number = errno;
        return visit(entry);
      }
      return true;
    }
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    path.assign(dir_path);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);

    struct stat st;
    bool is_link = d->d_type == DT_LNK;
    if (d->d_type == DT_DIR) {
      frame.subdirs.emplace_back(name);
      continue;
    }
    if (d->d_type == DT_UNKNOWN) {
      if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.kind = TreeEntryKind::unexaminable;
        entry.error_number = errno;
        if (!visit(entry)) return false;
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        frame.subdirs.emplace_back(name);
        continue;
      }
      is_link = S_ISLNK(st.st_mode);
    }
    // Files are examined through their links, as a listing of what is installed shows them.
    if (fstatat(dfd, name, &st, 0) != 0) {
      entry.kind = TreeEntryKind::unexaminable;
      entry.error_number = errno;
    } else if (S_ISDIR(st.st_mode)) {
      if (!is_link) {
        frame.subdirs.emplace_back(name);  // a file replaced by a directory meanwhile
        continue;
      }
      entry.kind = TreeEntryKind::link_to_directory;
      entry.error_number = 0;
    } else {
      entry.kind = TreeEntryKind::file;
      entry.facts = facts_of(st);
      entry.error_number = 0;
    }
    if (!visit(entry)) return false;
  }
}

}  // namespace

bool walk_tree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit,
               int& error_number) {
  error_number = 0;
  std::string top = root;
  while (top.size() > 1 && top.back() == '/') top.pop_back();

  std::vector<Frame> stack;
  {
    DirHandle dir = open_directory(top, true, error_number);
    if (!dir) return false;
    stack.push_back({top, {}, 0});
    if (!read_directory(dir.get(), top, visit, stack.back())) return true;
  }
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.subdirs.size()) {
      stack.pop_back();
      continue;
    }
    std::string path = frame.path;
    if (path.back() != '/') path.push_back('/');
    path.append(frame.subdirs[frame.next++]);
    int error = 0;
    DirHandle dir = open_directory(path, false, error);
    if (!dir) {
      TreeEntry entry;
      entry.kind = error == ENOTDIR ? TreeEntryKind::unexaminable : TreeEntryKind::unreadable_directory;
      entry.path = &path;
      entry.error_number = error;
      if (!visit(entry)) return true;
      continue;
    }
    Frame child{path, {}, 0};
    if (!read_directory(dir.get(), path, visit, child)) return true;
    if (!child.subdirs.empty()) stack.push_back(std::move(child));
  }
  return true;
}

}  // namespace velmor::platform
