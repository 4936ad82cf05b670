#include "engine/platform/log_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/win32_support.h"

namespace velmor {
namespace {

LogFileStatus failure(const char* what, const std::string& path, const std::string& cause) {
  return {std::string(what) + " '" + path + "': " + cause, cause};
}

}  // namespace

LogFile::Opened LogFile::open(const std::string& path) {
  // Append access alone: every write lands at the end, also beside the downloader
  // appending to the same file. Never through a link: a link planted at the log's
  // name would make the run append to whatever file it points at.
  int error = 0;
  platform::win32::Handle handle = platform::win32::open_file(
      path, FILE_APPEND_DATA | SYNCHRONIZE, platform::win32::Disposition::open_always, error);
  if (!handle && error == ELOOP) {
    const std::string cause = "it is a link; the log is never written through a link";
    return {nullptr, "cannot open the log file '" + path + "': " + cause, cause};
  }
  int fd = -1;
  if (handle) fd = platform::win32::to_descriptor(std::move(handle), _O_WRONLY, error);
  if (fd < 0) {
    LogFileStatus status = failure("cannot open the log file", path, std::strerror(error));
    return {nullptr, std::move(status.error), std::move(status.cause)};
  }
  return {std::unique_ptr<LogFile>(new LogFile(fd, path)), {}, {}};
}

LogFile::~LogFile() { close(); }

LogFileStatus LogFile::write(std::string_view text) {
  if (fd_ < 0) return {"cannot write the log file '" + path_ + "': it is closed", "it is closed"};
  const int error = platform::win32::write_all(fd_, text);
  if (error == 0) return {};
  LogFileStatus status = failure("cannot write the log file", path_, std::strerror(error));
  std::lock_guard<std::mutex> lock(failure_mutex_);
  if (first_write_failure_.ok()) first_write_failure_ = status;
  return status;
}

LogFileStatus LogFile::first_write_failure() const {
  std::lock_guard<std::mutex> lock(failure_mutex_);
  return first_write_failure_;
}

LogFileStatus LogFile::sync() {
  if (fd_ < 0) return {"cannot synchronise the log file '" + path_ + "': it is closed", "it is closed"};
  const HANDLE handle = platform::win32::handle_of(fd_);
  // Only a file on a disk can be flushed; a pipe or a console counts as done.
  if (GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle)) return {};
  return failure("cannot synchronise the log file", path_, platform::win32::error_text(GetLastError()));
}

LogFileStatus LogFile::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) return failure("cannot close the log file", path_, std::strerror(errno));
  return {};
}

}  // namespace velmor
