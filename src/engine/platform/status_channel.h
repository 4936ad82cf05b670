#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform {

// Why `fd` cannot take status lines ("file descriptor 7 is not open", "... is
// not open for writing"); none when it is open for writing.
std::optional<std::string> status_descriptor_problem(int fd);

enum class LineWrite {
  written,  // the whole line went out
  closed,   // the reader has gone (EPIPE): nothing more can be written
  failed,   // any other error
};

// A descriptor the caller opened for this program to write lines to (a pipe, a
// file, a socket). Each line goes out with one write call when the kernel takes
// it whole (a pipe does up to PIPE_BUF bytes), so a reader never sees two lines
// mixed. A reader that has gone must not end the run: the write's SIGPIPE is
// held back and taken away, and the caller hears `closed`. The descriptor is
// marked close-on-exec so that product installers do not keep it open (the
// reader would otherwise wait for them to end). It is never closed here: it is
// the caller's.
class StatusChannel {
 public:
  explicit StatusChannel(int fd);

  int fd() const { return fd_; }
  // Writes `line` (which ends with its own line break), continuing after partial
  // writes and interrupted calls.
  LineWrite write_line(std::string_view line);

 private:
  int fd_;
};

}  // namespace velmor::platform
