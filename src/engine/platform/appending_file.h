#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmor::platform {

// A file opened for appending, never through a link (a link left at its path by
// someone else makes the open fail), and not inherited by child programs. Writes are
// gathered in a buffer and handed to the system in large pieces, so that a listing of
// many short lines costs few system calls; `flush` and `close` hand over the rest.
// Errors are returned as the system's error number (0 is success), never thrown.
class AppendingFile {
 public:
  // Opens (creating with mode 0666 less the umask when missing) `path`; null with
  // `error_number` set when it cannot be opened.
  static std::unique_ptr<AppendingFile> open(const std::string& path, int& error_number);

  ~AppendingFile();
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;

  int write(std::string_view text);
  int flush();
  // Flushes and closes; later writes fail with EBADF.
  int close();

  // The descriptor, for a child program that appends its output to the same file;
  // flush first. -1 once closed.
  int descriptor() const { return fd_; }

 private:
  explicit AppendingFile(int fd);

  int fd_;
  std::string buffer_;
};

}  // namespace velmor::platform
