/*
 * Brings a directory copy up to date by walking the source and replacing files that differ. For
 * each file it descends from an open descriptor of the destination root, one directory at a time,
 * and compares size and modification time. A differing file is written under a temporary name,
 * given the source's mode and times, flushed, and renamed into place. Problems with single files
 * are collected in the outcome, while an unusable destination root ends the call before the walk.
 */
#include "engine/platform/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "engine/platform/file_tree.h"

namespace velmor::platform {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;
// With these flags, opening fails if the last path component is a link or not a directory.
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // The swap hands the old descriptor to `other`, whose destructor closes it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string reason(int error) { return std::strerror(error); }

// Opens (creating when missing) the directory `name` in `parent`, never through a link.
Fd open_or_create_dir(int parent, const std::string& name, int& error) {
  // An existing name may be a file or a link, so EEXIST only passes the decision on to the open
  // below.
  if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
    error = errno;
    return Fd();
  }
  Fd fd(::openat(parent, name.c_str(), DIR_FLAGS));
  // Opening a link can fail with either number depending on the system; merging them leaves the
  // caller one value to test.
  if (fd.get() < 0) error = errno == ENOTDIR || errno == ELOOP ? ENOTDIR : errno;
  return fd;
}

// Continues after partial writes; on false, errno still holds the cause for the caller.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies `from` (already open) to a new file beside `name` in `dir` and renames
// it into place. 0 or the error number; nothing is left behind on a failure.
int copy_into_place(int from, const struct stat& source, int dir, const std::string& name) {
  std::random_device random;
  std::string temp;
  Fd out;
  // Only a name already taken leads to another try, at most 16 in all; any other error ends the
  // copy at once. A process id of 1234 and a random 0xbeef give ".a.txt.new-1234-0000beef" for
  // "a.txt".
  for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
    temp = fmt::format(".{}.new-{}-{:08x}", name, ::getpid(), random());
    out = Fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      source.st_mode & 0777));
    if (out.get() < 0 && errno != EEXIST) return errno;
  }
  if (out.get() < 0) return EEXIST;
  // The caller's errno is passed by value before the unlink runs, so a failing unlink cannot
  // overwrite it.
  auto fail = [&](int error) {
    ::unlinkat(dir, temp.c_str(), 0);
    return error;
  };
  std::vector<char> buffer(CHUNK);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) return fail(errno);
  }
  // The mode asked for at creation is cut by the umask; the copy keeps the source's.
  if (::fchmod(out.get(), source.st_mode & 0777) != 0) return fail(errno);
  // Set after the last write, which would change the modification time again. Without the source's
  // time, same_file would find a difference on the next run and copy the file again.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out.get(), times) != 0) return fail(errno);
  // Flushed before the rename, so that a crash cannot leave the final name on a file whose data
  // never reached the disk.
  if (::fsync(out.get()) != 0) return fail(errno);
  // Closed by hand because some file systems report a write error only here; release() keeps the
  // destructor from closing the number a second time.
  if (::close(out.release()) != 0) return fail(errno);
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return fail(errno);
  return 0;
}

// A link in the copy is examined itself, not its target, so it counts as different and the rename
// replaces the link.
bool same_file(int dir, const std::string& name, const struct stat& source) {
  struct stat there {};
  if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(there.st_mode) && there.st_size == source.st_size &&
         there.st_mtim.tv_sec == source.st_mtim.tv_sec && there.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
}

}  // namespace

TreeCopyOutcome update_tree_copy(const std::string& source, const std::string& destination,
                                 const std::function<bool(const std::string& rel)>& skip) {
  TreeCopyOutcome outcome;
  // The directories above the copy are the caller's (the installation directory).
  std::error_code parents_error;
  // The error is not looked at: if a parent is still missing, the mkdir below fails and reports
  // it.
  std::filesystem::create_directories(std::filesystem::path(destination).parent_path(), parents_error);
  if (::mkdir(destination.c_str(), 0755) != 0 && errno != EEXIST) {
    outcome.failures.push_back(fmt::format("{}: {}", destination, reason(errno)));
    return outcome;
  }
  const Fd root(::open(destination.c_str(), DIR_FLAGS));
  if (root.get() < 0) {
    outcome.failures.push_back(
        fmt::format("{}: {}", destination, errno == ELOOP || errno == ENOTDIR ? "it is a link or not a directory"
                                                                               : reason(errno)));
    return outcome;
  }

  // The part to cut from each path. Source "/src/pkg" gives "/src/pkg/", so "/src/pkg/a/b.txt"
  // becomes "a/b.txt"; the root "/" stays as it is, since a second slash would cut one character
  // too many.
  std::string prefix = source;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix != "/") prefix += '/';
  int walk_error = 0;
  const bool walked = walk_tree(
      source,
      [&](const TreeEntry& entry) {
        if (entry.kind != TreeEntryKind::file || entry.path->size() <= prefix.size()) {
          if (entry.kind == TreeEntryKind::unexaminable || entry.kind == TreeEntryKind::unreadable_directory)
            outcome.failures.push_back(fmt::format("{}: {}", *entry.path, reason(entry.error_number)));
          return true;
        }
        const std::string rel = entry.path->substr(prefix.size());
        if (skip && skip(rel)) return true;
        const std::string shown = destination + "/" + rel;

        // The directories on the way, each opened from the one before, never through a link.
        Fd dir(::dup(root.get()));
        std::size_t start = 0;
        // For "a/b/c.txt" this opens "a" from the root and "b" from "a", leaving "c.txt" as the
        // name. Holding descriptors means that a directory swapped for a link midway cannot
        // redirect the write.
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
          int error = 0;
          Fd next = open_or_create_dir(dir.get(), rel.substr(start, slash - start), error);
          if (next.get() < 0) {
            outcome.failures.push_back(fmt::format("{}: {}", destination + "/" + rel.substr(0, slash),
                                                   error == ENOTDIR ? "it is a link or not a directory" : reason(error)));
            return true;
          }
          dir = std::move(next);
          start = slash + 1;
        }
        const std::string name = rel.substr(start);

        // Not blocking on a pipe planted in the source; a regular file reads as usual.
        const Fd from(::open(entry.path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // Taken from the open descriptor, so that type, size and times belong to the very file
        // that is read, even if the path is replaced meanwhile.
        struct stat facts {};
        if (from.get() < 0 || ::fstat(from.get(), &facts) != 0) {
          outcome.failures.push_back(fmt::format("{}: {}", *entry.path, reason(errno)));
          return true;
        }
        if (!S_ISREG(facts.st_mode)) return true;  // a device or a pipe is no file of an installer
        if (same_file(dir.get(), name, facts)) {
          ++outcome.unchanged;
          return true;
        }
        if (const int error = copy_into_place(from.get(), facts, dir.get(), name); error != 0) {
          outcome.failures.push_back(fmt::format("{}: {}", shown, reason(error)));
          return true;
        }
        ++outcome.copied;
        return true;
      },
      walk_error);
  // A walk that fails as a whole adds one entry for the source; files copied up to then stay
  // counted.
  if (!walked) outcome.failures.push_back(fmt::format("{}: {}", source, reason(walk_error)));
  if (outcome.copied > 0) ::fsync(root.get());
  return outcome;
}

}  // namespace velmor::platform
