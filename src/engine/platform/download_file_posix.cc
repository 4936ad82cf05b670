#include "engine/platform/download_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace velmor::platform {

namespace {

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw DownloadFileError(what + " " + path + ": " + reason(error));
}

[[noreturn]] void refuse_entry(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode))
    throw DownloadFileError(path + " is a link; a download is never written through a link");
  throw DownloadFileError(path + " is not a regular file");
}

}  // namespace

std::optional<std::uint64_t> existing_download_size(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("cannot look at", path, errno);
  }
  if (!S_ISREG(st.st_mode)) refuse_entry(path, st);
  return static_cast<std::uint64_t>(st.st_size);
}

int open_download_file(const std::string& path, DownloadOpen how) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // Nobody but this user may change a file whose digest is checked and which
  // may then be run.
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // O_NOFOLLOW answers a link with ELOOP; name it plainly.
    if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) refuse_entry(path, st);
    fail("cannot open", path, error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    fail("cannot look at", path, error);
  }
  // O_NONBLOCK keeps a planted FIFO from blocking the open; a regular file
  // ignores it, and it is cleared again for the writes.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse_entry(path, st);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A partial file an earlier version left open to others is closed to them.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) ::fchmod(fd, st.st_mode & 07755);
  // An empty file is not truncated again: on ext4 a truncation to zero marks the
  // file as replaced in place, and its close then writes the whole download out
  // on this thread, a pause of a tenth of a second or more at the end of a large
  // file.
  if (how == DownloadOpen::replace && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    fail("cannot empty", path, error);
  }
  return fd;
}

int resume_download_at(int fd, std::uint64_t offset) {
  if (::ftruncate(fd, static_cast<off_t>(offset)) != 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return errno;
  return 0;
}

int write_download(int fd, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int close_download_file(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

void discard_download_file(const std::string& path) {
  if (!existing_download_size(path)) return;
  ::close(open_download_file(path, DownloadOpen::replace));
}

void prepare_download_directory(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(dir).lexically_normal();
  // Create the missing components, outermost first, each only for this user.
  fs::path built;
  for (const auto& part : target) {
    built /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create", built.string(), errno);
  }
  std::string path = target.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Judged through the opened directory, so that what is checked is what the
  // name leads to, not what it led to a moment before.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw DownloadFileError("the download directory " + path + " is a link; it must be a directory of its own");
    if (error == ENOTDIR) throw DownloadFileError("the download directory " + path + " is not a directory");
    fail("cannot open", path, error);
  }
  struct stat st {};
  const int stat_rc = ::fstat(fd, &st);
  const int stat_error = errno;
  ::close(fd);
  if (stat_rc != 0) fail("cannot look at", path, stat_error);
  if (st.st_uid != ::geteuid())
    throw DownloadFileError("the download directory " + path +
                            " belongs to another user; files planted there could replace the downloads");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw DownloadFileError(fmt::format("the download directory {} can be written by other users (mode {:04o}); "
                                        "files planted there could replace the downloads",
                                        path, st.st_mode & 07777));
  // A directory in a parent that everybody may write without the sticky bit
  // (which /tmp has) can be renamed away and replaced by another user's.
  const std::string parent = fs::path(path).parent_path().string();
  struct stat up {};
  if (!parent.empty() && ::stat(parent.c_str(), &up) == 0 && (up.st_mode & S_IWOTH) != 0 &&
      (up.st_mode & S_ISVTX) == 0)
    throw DownloadFileError("the download directory " + path + " lies in " + parent +
                            ", which every user may write without the sticky bit; another user could replace it");
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace velmor::platform
