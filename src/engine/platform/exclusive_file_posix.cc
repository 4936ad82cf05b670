/*
 * Writes a text to a file that it must create itself, and removes that file again when a write or
 * the close fails. Problems come back as text, and an empty text means success.
 */
#include "engine/platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor::platform {

std::string write_new_file(const std::string& path, std::string_view content, unsigned mode) {
  // O_EXCL with O_CREAT fails on any existing entry, a link included, so another
  // user's planted link can never redirect the write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    if (errno == EEXIST) return "Cannot create " + path + ": something is already there";
    return "Cannot create " + path + ": " + std::strerror(errno);
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is built first, because close and unlink may change errno.
      const std::string error = "Cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return error;
    }
    // A write may take only part of the data; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    const std::string error = "Cannot write " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return error;
  }
  return {};
}

}  // namespace velmor::platform
