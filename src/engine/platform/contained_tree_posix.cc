/*
 * File operations run relative to open directory descriptors instead of full paths. A path is
 * split into segments, parent_of walks from the root descriptor to the directory that holds the
 * entry, and the operation then acts on the last name there with an "at" call. The walk leaves its
 * descriptors in chain_, where position i belongs to segment i, and the next call reuses the part
 * both paths share. A descriptor from parent_of therefore belongs to the cache and holds good just
 * until a later call trims it.
 */
#include "engine/platform/contained_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/platform/path_segments.h"
#include "engine/platform/remove_tree.h"

namespace velmor {
namespace {

// An O_PATH descriptor serves as a starting point for "at" calls and needs no read permission on
// the directory, but it cannot be listed. Code that reads entries opens a second descriptor with
// O_RDONLY.
constexpr int DIR_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using platform::AtTop;

std::optional<std::vector<std::string>> normalise(std::vector<std::string> parts, std::string_view path,
                                                  AtTop at_top) {
  return platform::normalise_segments(std::move(parts), path, at_top, "/");
}

std::vector<std::string> split(std::string_view path) { return platform::split_segments(path, "/"); }

std::string join(const std::vector<std::string>& parts) { return platform::join_segments(parts, '/'); }

// Normalised absolute form of a directory name ("/" for the root directory).
std::string absolute_name(const std::string& path) {
  std::string base;
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) base = cwd;
  }
  // For an absolute path `base` stays empty, and the doubled slash at the front disappears in the
  // split.
  return "/" + join(split(base + "/" + path));
}

// The segments of `path` after the directory `dir` ("/a/b"), when it lies below it.
std::optional<std::vector<std::string>> below(const std::vector<std::string>& path,
                                              const std::vector<std::string>& dir) {
  // Whole segments are compared, so "/a/bc" does not lie below "/a/b". The size test comes first
  // because std::equal would otherwise read past the end of `path`. Equal paths give an empty
  // list, which stands for the directory itself.
  if (path.size() < dir.size() || !std::equal(dir.begin(), dir.end(), path.begin()))
    return std::nullopt;
  return std::vector<std::string>(path.begin() + static_cast<long>(dir.size()), path.end());
}

// Works depth first and carries on after a failure, keeping the last error number. An entry that
// is missing or not a directory counts as success.
int add_owner_write_below(int parent_fd, const char* name) {
  struct stat info {};
  if (fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(info.st_mode)) return 0;
  int status = 0;
  // The mask drops the file type bits and keeps the special ones; a directory of mode 0555 becomes
  // 0755.
  if ((info.st_mode & S_IWUSR) == 0 &&
      fchmodat(parent_fd, name, (info.st_mode & 07777) | S_IWUSR, 0) != 0)
    status = errno;
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // On success the stream owns `fd` and closedir closes it; on failure it must be closed by hand.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return errno;
  }
  // Names are copied because a later readdir may overwrite the entry.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  // The stream stays open during the recursion, as its descriptor is the parent for the entries
  // below. Each level of depth thus costs one open descriptor.
  for (const std::string& entry_name : names) {
    const int entry_status = add_owner_write_below(dirfd(dir), entry_name.c_str());
    if (entry_status != 0) status = entry_status;
  }
  closedir(dir);
  return status;
}

}  // namespace

std::unique_ptr<ContainedTree> ContainedTree::open(const std::string& root, std::string& error) {
  const std::string name = absolute_name(root);
  const int fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // When realpath fails, the given name serves as the real one too, and `resolve` simply accepts
  // one prefix instead of two.
  std::string real = name;
  if (char* resolved = realpath(name.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  return std::unique_ptr<ContainedTree>(new ContainedTree(fd, name, real));
}

ContainedTree::ContainedTree(int root_fd, std::string root, std::string real_root)
    : root_fd_(root_fd), root_(std::move(root)), real_root_(std::move(real_root)) {}

ContainedTree::~ContainedTree() {
  drop_cache_from(0);
  close(root_fd_);
}

std::optional<std::string> ContainedTree::resolve(std::string_view path,
                                                  std::string_view base) const {
  // A NUL byte names nothing on the system: the calls would cut the name there, so
  // that "..\0x" would climb out of the root and "a\0x" would act on "a".
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (path.front() == '/') {
    // A ".." above "/" stays at "/", as the system has it.
    const std::vector<std::string> parts = split(path);
    // With the root "/srv/app", the path "/srv/app/bin/../lib/x" becomes "lib/x", and "/srv/app"
    // itself becomes the empty text.
    for (const std::string* dir : {&root_, &real_root_}) {
      if (auto rest = below(parts, split(*dir))) return join(*rest);
    }
    return std::nullopt;
  }
  // With `base` "lib", "../bin/x" gives "bin/x", while "../../x" climbs above the root and gives
  // none.
  auto parts = normalise(split(base), path, AtTop::leaves);
  if (!parts) return std::nullopt;
  return join(*parts);
}

std::string ContainedTree::absolute(std::string_view rel) const {
  if (rel.empty()) return root_;
  return root_ == "/" ? "/" + std::string(rel) : root_ + "/" + std::string(rel);
}

// `depth` is the number of directories kept, so 0 closes them all. Closing from the deepest end
// keeps the chain an unbroken way down from the root.
void ContainedTree::drop_cache_from(std::size_t depth) {
  while (chain_.size() > depth) {
    close(chain_.back().second);
    chain_.pop_back();
  }
}

// A cached descriptor would go on naming the removed directory even after a new one took its name.
// With "a", "b", "c" cached, forgetting "a/b" closes "b" and "c"; forgetting "a/x" closes nothing,
// since just one of its two segments matches.
void ContainedTree::forget(const std::string& rel) {
  const std::vector<std::string> parts = split(rel);
  if (platform::common_prefix(parts, parts.size(), chain_) == parts.size()) drop_cache_from(parts.empty() ? 0 : parts.size() - 1);
}

int ContainedTree::parent_of(const std::string& rel, std::string& name, int& error) {
  const std::vector<std::string> parts = split(rel);
  if (parts.empty()) {
    error = EINVAL;
    return -1;
  }
  const std::size_t dirs = parts.size() - 1;
  // With "a", "b", "c" cached and `rel` "a/b/x/f", two directories are shared: "c" is closed, "x"
  // is opened from "b", and "f" is handed back as the name.
  const std::size_t common = platform::common_prefix(parts, dirs, chain_);
  drop_cache_from(common);
  for (std::size_t i = common; i < dirs; ++i) {
    const int at = i == 0 ? root_fd_ : chain_[i - 1].second;
    const int fd = openat(at, parts[i].c_str(), DIR_FLAGS);
    if (fd < 0) {
      // O_DIRECTORY refuses a link as well as a file, so a second look at the name tells them
      // apart. The directories opened before the failure stay cached and remain usable.
      struct stat info {};
      if (fstatat(at, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        error = ELOOP;
      else
        error = ENOENT;
      return -1;
    }
    chain_.emplace_back(parts[i], fd);
  }
  name = parts.back();
  error = 0;
  return dirs == 0 ? root_fd_ : chain_[dirs - 1].second;
}

EntryKind ContainedTree::kind(const std::string& rel) {
  // The root has no parent within the tree, and parent_of would answer EINVAL for it.
  if (split(rel).empty()) return EntryKind::directory;
  std::string name;
  int error = 0;
  const int fd = parent_of(rel, name, error);
  if (fd < 0) return error == ELOOP ? EntryKind::through_link : EntryKind::missing;
  struct stat info {};
  if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
  if (S_ISLNK(info.st_mode)) return EntryKind::link;
  if (S_ISDIR(info.st_mode)) return EntryKind::directory;
  return EntryKind::file;
}

int ContainedTree::remove_file(const std::string& rel) {
  std::string name;
  int error = 0;
  const int fd = parent_of(rel, name, error);
  if (fd < 0) return error == ENOENT ? 0 : error;
  struct stat info {};
  if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  // A link's own permissions mean nothing, and changing them would change its target.
  if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
    fchmodat(fd, name.c_str(), (info.st_mode & 07777) | S_IWUSR, 0);
  // An entry that vanished since the look above counts as removed.
  if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

int ContainedTree::remove_tree(const std::string& rel) {
  std::string name;
  int error = 0;
  const int fd = parent_of(rel, name, error);
  if (fd < 0) return error == ENOENT ? 0 : error;
  // This keeps the directories above `rel`, so `fd` stays open for the removal.
  forget(rel);
  return remove_at(fd, name);
}

DirRemoval ContainedTree::remove_dir_if_empty(const std::string& rel, int* error_out) {
  std::string name;
  int error = 0;
  const int fd = parent_of(rel, name, error);
  if (fd < 0) {
    // The root and anything behind a link must stay, which callers see as a directory that is not
    // empty.
    if (error == EINVAL || error == ELOOP) return DirRemoval::not_empty;
    return DirRemoval::missing;
  }
  struct stat info {};
  if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return DirRemoval::missing;
  if (!S_ISDIR(info.st_mode)) return DirRemoval::not_empty;
  forget(rel);
  // The system tests for emptiness and removes in one step, so an entry added at the last moment
  // is not lost.
  if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) return DirRemoval::removed;
  // POSIX allows either error for a directory with entries.
  if (errno == ENOTEMPTY || errno == EEXIST) return DirRemoval::not_empty;
  if (errno == ENOENT) return DirRemoval::missing;
  if (error_out != nullptr) *error_out = errno;
  return DirRemoval::failed;
}

int ContainedTree::remove_empty_dirs_upward(const std::string& rel,
                                            const std::function<bool(std::string_view)>& keep,
                                            std::string* failed) {
  const std::vector<std::string> parts = split(rel);
  // The end of each level's path in the joined form, so that `keep` is given a
  // view into one string rather than a string built per level.
  const std::string joined = join(parts);
  // For "a/bc/d" the ends are 1, 4 and 6.
  std::vector<std::size_t> ends(parts.size());
  for (std::size_t i = 0, end = 0; i < parts.size(); ++i) {
    end += (i == 0 ? 0 : 1) + parts[i].size();
    ends[i] = end;
  }
  // All segments count here, unlike in parent_of, because `rel` itself is opened as well.
  const std::size_t common = platform::common_prefix(parts, parts.size(), chain_);
  drop_cache_from(common);
  for (std::size_t i = common; i < parts.size(); ++i) {
    const int at = i == 0 ? root_fd_ : chain_[i - 1].second;
    const int fd = openat(at, parts[i].c_str(), DIR_FLAGS);
    if (fd >= 0) {
      chain_.emplace_back(parts[i], fd);
      continue;
    }
    // Only a missing level lets the climb go on above it: below a link or a file
    // nothing of `rel` is a directory of this tree.
    struct stat info {};
    if (fstatat(at, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return 0;
    break;
  }
  // The chain now ends at the deepest directory present: for "a/b/c" with "c" missing, the climb
  // starts at "a/b".
  for (std::size_t depth = chain_.size(); depth > 0; --depth) {
    const std::string_view dir(joined.data(), ends[depth - 1]);
    if (keep && keep(dir)) return 0;
    // The parent's descriptor is taken one position above the directory to be removed, so the trim
    // on the next line closes that directory and leaves `at` open.
    const int at = depth == 1 ? root_fd_ : chain_[depth - 2].second;
    drop_cache_from(depth - 1);
    if (unlinkat(at, parts[depth - 1].c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
    if (errno == ENOTEMPTY || errno == EEXIST) return 0;
    const int error = errno;
    if (failed != nullptr) *failed = std::string(dir);
    return error;
  }
  return 0;
}

std::optional<std::vector<std::string>> ContainedTree::list(const std::string& rel) {
  int fd = -1;
  if (split(rel).empty()) {
    // The root descriptor is O_PATH, so "." is opened from it to get one that can be read.
    fd = openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::string name;
    int error = 0;
    const int parent = parent_of(rel, name, error);
    if (parent < 0) return std::nullopt;
    fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return std::nullopt;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int ContainedTree::add_owner_write_to_dirs(const std::string& rel) {
  if (split(rel).empty()) return EINVAL;
  std::string name;
  int error = 0;
  const int fd = parent_of(rel, name, error);
  // A missing directory leaves nothing to change and counts as success; a link on the way is still
  // reported.
  if (fd < 0) return error == ENOENT ? 0 : error;
  return add_owner_write_below(fd, name.c_str());
}

}  // namespace velmor
