#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmor::platform {

// A directory that another run holds, or that cannot be locked at all; what()
// names the directory, and the other run's process id when it is known.
class DirectoryLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An advisory lock on a directory for the length of a run, so that two runs of
// the installer never work on the same installation or download directory at
// once. It is a lock the system holds for the process (flock on the opened
// directory; on Windows a named mutex of the directory's file identity), so it
// ends with the process however the process ends (kill -9 included) and leaves
// no file behind; child programs do not inherit it.
class DirectoryLock {
 public:
  // Locks the existing directory `dir`, opened without following a link. While
  // another process holds it, tries again until `patience` has passed, then
  // throws DirectoryLockError naming the directory and the holder's process id.
  static std::unique_ptr<DirectoryLock> acquire(const std::string& dir, std::chrono::milliseconds patience);

  ~DirectoryLock();  // releases the lock
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  DirectoryLock(std::intptr_t held, std::string path) : held_(held), path_(std::move(path)) {}
  std::intptr_t held_;  // the open directory's descriptor, or the mutex's handle on Windows
  std::string path_;
};

// How long a run waits for another run's lock before it gives up.
inline constexpr std::chrono::seconds RUN_LOCK_PATIENCE{5};

}  // namespace velmor::platform
