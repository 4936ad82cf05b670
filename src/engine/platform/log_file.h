#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmor {

// The outcome of an operation on the log file: an empty error means success.
struct LogFileStatus {
  std::string error;  // names the file and the cause
  std::string cause;  // the system's error text alone

  bool ok() const { return error.empty(); }
};

// The open installer log. Opened for appending, so lines written by other programs
// (the external downloader appends to the same file) are never overwritten. Writes go
// straight to the kernel: there is no user-space buffer, so nothing waits to be flushed
// and another reader sees a line as soon as `write` returns. Errors are returned, never
// thrown, because the logger calls this after it has already printed to the console and
// the run must go on.
class LogFile {
 public:
  struct Opened;

  // Opens (creating when missing) `path` for appending. The descriptor is not inherited by
  // child programs.
  static Opened open(const std::string& path);

  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::string& path() const { return path_; }

  // Writes the whole text, continuing after partial writes and interrupted calls.
  LogFileStatus write(std::string_view text);

  // Forces the written data to the disk. A handle that is not a regular file (a pipe or a
  // terminal) cannot be synchronised and counts as success.
  LogFileStatus sync();

  // Closes the handle; later writes fail. Called by the destructor when not done before.
  LogFileStatus close();

  // The first write that failed since the file was opened (ok when none did), for a
  // caller that wrote through the logger, which ignores write errors.
  LogFileStatus first_write_failure() const;

 private:
  LogFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  mutable std::mutex failure_mutex_;  // writes may come from several threads
  LogFileStatus first_write_failure_;
};

struct LogFile::Opened {
  std::unique_ptr<LogFile> file;  // null when the file could not be opened
  std::string error;              // why it could not be opened, naming the file
  std::string cause;              // the system's error text alone
};

}  // namespace velmor
