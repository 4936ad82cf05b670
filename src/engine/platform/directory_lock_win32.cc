#include "engine/platform/directory_lock.h"

#include <thread>

#include <fmt/format.h>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

// Windows cannot lock a directory the way flock does. The lock is a named mutex
// whose name is the directory's file identity (volume serial number and file
// index), so every path that reaches the directory (another drive letter, a UNC
// name, a different case) names the same lock. The system releases it when the
// process ends, however it ends.
std::unique_ptr<DirectoryLock> DirectoryLock::acquire(const std::string& dir, std::chrono::milliseconds patience) {
  int error = 0;
  const win32::Handle opened = win32::open_file(dir, FILE_READ_ATTRIBUTES, win32::Disposition::open_existing, error,
                                                FILE_FLAG_BACKUP_SEMANTICS);
  if (!opened) {
    if (error == ELOOP || error == ENOTDIR)
      throw DirectoryLockError("cannot lock " + dir + ": it is not a directory of its own (a link or a file)");
    throw DirectoryLockError("cannot lock " + dir + ": " + std::strerror(error));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info))
    throw DirectoryLockError("cannot lock " + dir + ": " + win32::error_text(GetLastError()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw DirectoryLockError("cannot lock " + dir + ": it is not a directory of its own (a link or a file)");
  // "Global\" reaches the runs of every session (another user logged on at the
  // same time, a service).
  const std::wstring name = win32::widen(fmt::format("Global\\velmor-directory-{:08x}-{:08x}{:08x}",
                                                     info.dwVolumeSerialNumber, info.nFileIndexHigh,
                                                     info.nFileIndexLow));
  win32::Handle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex) throw DirectoryLockError("cannot lock " + dir + ": " + win32::error_text(GetLastError()));
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const DWORD waited = WaitForSingleObject(mutex.get(), 0);
    // An abandoned mutex is one whose holder ended without releasing it: the lock is ours.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
      return std::unique_ptr<DirectoryLock>(new DirectoryLock(reinterpret_cast<std::intptr_t>(mutex.release()), dir));
    if (waited != WAIT_TIMEOUT)
      throw DirectoryLockError("cannot lock " + dir + ": " + win32::error_text(GetLastError()));
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw DirectoryLockError(dir + " is in use by another installer run; wait until it has ended, then run the command again");
}

DirectoryLock::~DirectoryLock() {
  const HANDLE mutex = reinterpret_cast<HANDLE>(held_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace velmor::platform
