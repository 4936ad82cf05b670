#include "engine/platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace velmor::platform {

namespace {

// The process that holds a lock on the file `st` names, read from the kernel's
// table of locks (/proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
// the device as major:minor in hexadecimal and the inode in decimal). None when
// the table cannot be read or no entry matches.
std::optional<long> lock_holder(const struct stat& st) {
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    words >> number >> kind;
    if (kind == "->") continue;  // a waiter, not a holder
    words >> mode >> access >> pid >> file;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (major_number != major(st.st_dev) || minor_number != minor(st.st_dev) || inode != st.st_ino) continue;
    try {
      return std::stol(pid);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<DirectoryLock> DirectoryLock::acquire(const std::string& dir, std::chrono::milliseconds patience) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw DirectoryLockError("cannot lock " + dir + ": it is not a directory of its own (a link or a file)");
    throw DirectoryLockError("cannot lock " + dir + ": " + std::strerror(error));
  }
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<DirectoryLock>(new DirectoryLock(fd, dir));
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      throw DirectoryLockError("cannot lock " + dir + ": " + std::strerror(error));
    }
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  struct stat st {};
  std::optional<long> holder;
  if (::fstat(fd, &st) == 0) holder = lock_holder(st);
  ::close(fd);
  const std::string who =
      holder ? "another installer run (process " + std::to_string(*holder) + ")" : "another installer run";
  throw DirectoryLockError(dir + " is in use by " + who + "; wait until it has ended, then run the command again");
}

DirectoryLock::~DirectoryLock() { ::close(static_cast<int>(held_)); }

}  // namespace velmor::platform
