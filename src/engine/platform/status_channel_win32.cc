#include "engine/platform/status_channel.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {

std::optional<std::string> status_descriptor_problem(int fd) {
  const std::string name = "file descriptor " + std::to_string(fd);
  const HANDLE handle = win32::handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return name + " is not open";
  // Writing nothing checks the right to write without changing anything.
  DWORD written = 0;
  if (!WriteFile(handle, "", 0, &written, nullptr) && GetLastError() == ERROR_ACCESS_DENIED)
    return name + " is not open for writing";
  return std::nullopt;
}

StatusChannel::StatusChannel(int fd) : fd_(fd) {
  // Product installers must not keep the reader's pipe open.
  const HANDLE handle = win32::handle_of(fd_);
  if (handle != INVALID_HANDLE_VALUE) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}

LineWrite StatusChannel::write_line(std::string_view line) {
  const HANDLE handle = win32::handle_of(fd_);
  if (handle == INVALID_HANDLE_VALUE) return LineWrite::failed;
  while (!line.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
      const DWORD code = GetLastError();
      // Windows has no broken-pipe signal: a reader that went away is only an error.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) return LineWrite::closed;
      return LineWrite::failed;
    }
    line.remove_prefix(written);
  }
  return LineWrite::written;
}

}  // namespace velmor::platform
