#include "engine/platform/status_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace velmor::platform {

namespace {

// Blocks SIGPIPE on this thread for its lifetime; a SIGPIPE that a write raised
// meanwhile is taken away before the old mask comes back, so it is never
// delivered. One that was already pending before is left alone.
class HeldBrokenPipe {
 public:
  HeldBrokenPipe() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~HeldBrokenPipe() {
    if (raised_ && !was_pending_) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &no_wait) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  HeldBrokenPipe(const HeldBrokenPipe&) = delete;
  HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

  void raised() { raised_ = true; }

 private:
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

std::optional<std::string> status_descriptor_problem(int fd) {
  const std::string name = "file descriptor " + std::to_string(fd);
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return name + " is not open";
  const int mode = flags & O_ACCMODE;
  if (mode != O_WRONLY && mode != O_RDWR) return name + " is not open for writing";
  return std::nullopt;
}

StatusChannel::StatusChannel(int fd) : fd_(fd) {
  const int flags = fcntl(fd_, F_GETFD);
  if (flags != -1) fcntl(fd_, F_SETFD, flags | FD_CLOEXEC);
}

LineWrite StatusChannel::write_line(std::string_view line) {
  HeldBrokenPipe held;
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        held.raised();
        return LineWrite::closed;
      }
      return LineWrite::failed;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  return LineWrite::written;
}

}  // namespace velmor::platform
