#include "engine/platform/file_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor::platform {
namespace {

std::string system_error(const std::string& what, const std::string& path, int error_number) {
  return "cannot " + what + " " + path + ": " + std::strerror(error_number);
}

// Closes a descriptor on every path out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and answers the system's error number (0 on success).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

bool read_all(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> refuse_link(const std::string& path) {
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) return system_error("open", path, errno);
  if (S_ISLNK(link_status.st_mode)) return path + " is a link; it is not followed";
  return std::nullopt;
}

std::optional<std::string> read_regular_file(const std::string& path, std::string& text) {
  // Non-blocking, so that a pipe put in the file's place cannot hold the open.
  Descriptor source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) return system_error("open", path, errno);
  struct stat status {};
  if (::fstat(source.get(), &status) != 0) return system_error("read", path, errno);
  if (!S_ISREG(status.st_mode)) return path + " is not a regular file";
  if (!read_all(source.get(), text)) return system_error("read", path, errno);
  return std::nullopt;
}

std::optional<std::string> replace_keeping_attributes(const std::string& path, const std::string& temp_name,
                                                      std::string_view content) {
  const std::string dir = directory_of(path);
  const std::string temp = dir + "/" + temp_name;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return system_error("read", path, errno);
  if (!S_ISREG(status.st_mode)) return path + " is not a regular file";
  // A file of that name left by an interrupted run is removed (a link there is
  // removed itself, never followed); the new file must then be created afresh.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return system_error("remove", temp, errno);
  Descriptor target(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (target.get() < 0) return system_error("create", temp, errno);

  auto give_up = [&](const std::string& what, const std::string& name) {
    const int error_number = errno;
    ::unlink(temp.c_str());
    return system_error(what, name, error_number);
  };
  if (!write_all(target.get(), content)) return give_up("write", temp);
  // The owner first: changing it may clear the set-id bits that the mode then restores.
  if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
      ::fchown(target.get(), status.st_uid, status.st_gid) != 0)
    return give_up("give the owner of " + path + " to", temp);
  if (::fchmod(target.get(), status.st_mode & 07777) != 0)
    return give_up("give the permissions of " + path + " to", temp);
  if (::fsync(target.get()) != 0) return give_up("flush", temp);
  if (const int error_number = target.close(); error_number != 0) {
    errno = error_number;
    return give_up("write", temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return give_up("replace " + path + " with", temp);

  // Flushing the directory makes the rename itself durable; a file system that
  // cannot flush a directory does not make the edit fail.
  Descriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return std::nullopt;
}

}  // namespace velmor::platform
