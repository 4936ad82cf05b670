/*
 * Asks Windows for the running program's path, with a buffer that grows until the path fits.
 */
#include "engine/platform/executable_path.h"

#include <string>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

std::string executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that was cut short answers the full buffer size, so only a smaller length is
    // complete. 260 characters grow to 520, then 1040.
    if (length < path.size()) {
      path.resize(length);
      return win32::narrow(path);
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

std::string executable_dir() { return win32::split_last(executable_path()).first; }

}  // namespace velmor::platform
