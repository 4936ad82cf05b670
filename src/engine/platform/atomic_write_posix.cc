#include "engine/platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace velmor {
namespace {

constexpr size_t kChunk = 64 * 1024;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const std::string& content, const WriteProgressHook& hook) {
  size_t done = 0;
  while (done < content.size()) {
    const size_t want = std::min(kChunk, content.size() - done);
    const ssize_t n = ::write(fd, content.data() + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
    if (hook) hook(done);
  }
  return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& content,
                           std::string& error, const WriteProgressHook& hook) {
  const std::string dir = directory_of(path);
  std::random_device random;
  std::string temp;
  int fd = -1;
  // Another writer's leftover or a planted file of the same name is never
  // reused: a fresh name is tried instead.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = fmt::format("{}/.{}.new-{}-{:08x}", dir, name_of(path), ::getpid(), random());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = fmt::format("cannot create a new file beside {}: {}", path, std::strerror(errno));
    return false;
  }

  auto fail = [&](const char* what) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    error = fmt::format("cannot {} {}: {}", what, path, std::strerror(err));
    return false;
  };
  if (!write_all(fd, content, hook)) return fail("write");
  if (::fsync(fd) != 0) return fail("flush");
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return fail("write");
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("replace");

  // The new file is in place; flushing the directory makes the rename itself
  // durable. Some file systems cannot flush a directory, which is no failure of
  // the write.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  error.clear();
  return true;
}

}  // namespace velmor
