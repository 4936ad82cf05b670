#include "engine/platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor {
namespace {

LogFileStatus failure(const char* what, const std::string& path, int error_number) {
  const std::string cause = std::strerror(error_number);
  return {std::string(what) + " '" + path + "': " + cause, cause};
}

}  // namespace

LogFile::Opened LogFile::open(const std::string& path) {
  auto refused = [&](const std::string& cause) -> Opened {
    return {nullptr, "cannot open the log file '" + path + "': " + cause, cause};
  };
  int fd;
  // Never through a link: a link planted at the log's name would make the run
  // append to whatever file it points at. O_NONBLOCK keeps a planted FIFO from
  // blocking the open; it is cleared again below.
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return refused("it is a link; the log is never written through a link");
    LogFileStatus status = failure("cannot open the log file", path, error);
    return {nullptr, std::move(status.error), std::move(status.cause)};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {std::unique_ptr<LogFile>(new LogFile(fd, path)), {}, {}};
}

LogFile::~LogFile() { close(); }

LogFileStatus LogFile::write(std::string_view text) {
  if (fd_ < 0) return {"cannot write the log file '" + path_ + "': it is closed", "it is closed"};
  while (!text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      LogFileStatus status = failure("cannot write the log file", path_, errno);
      std::lock_guard<std::mutex> lock(failure_mutex_);
      if (first_write_failure_.ok()) first_write_failure_ = status;
      return status;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

LogFileStatus LogFile::first_write_failure() const {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  return first_write_failure_;
}

LogFileStatus LogFile::sync() {
  if (fd_ < 0) return {"cannot synchronise the log file '" + path_ + "': it is closed", "it is closed"};
  if (::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS) return {};
  return failure("cannot synchronise the log file", path_, errno);
}

LogFileStatus LogFile::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  // The descriptor is released even when close reports an error; retrying could close a
  // descriptor that another thread has opened in the meantime.
  if (::close(fd) != 0 && errno != EINTR)
    return failure("cannot close the log file", path_, errno);
  return {};
}

}  // namespace velmor
