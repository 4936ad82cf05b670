#include "engine/platform/atomic_write.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "engine/platform/win32_support.h"

namespace velmor {

namespace win32 = platform::win32;

bool write_file_atomically(const std::string& path, const std::string& content, std::string& error,
                           const WriteProgressHook& hook) {
  const auto [dir, name] = win32::split_last(path);
  const char* separator = dir.ends_with('\\') || dir.ends_with('/') ? "" : "\\";
  std::random_device random;
  std::string temp;
  win32::Handle file;
  int open_error = 0;
  // Another writer's leftover or a planted entry of the same name is never reused:
  // a fresh name is tried instead.
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temp = fmt::format("{}{}.{}.new-{}-{:08x}", dir, separator, name, GetCurrentProcessId(), random());
    file = win32::open_file(temp, GENERIC_WRITE | DELETE, win32::Disposition::create_new, open_error);
    if (!file && open_error != EEXIST) break;
  }
  if (!file) {
    error = fmt::format("cannot create a new file beside {}: {}", path, win32::error_text(GetLastError()));
    return false;
  }

  auto fail = [&](const char* what) {
    const DWORD code = GetLastError();
    if (file) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
      file.reset();
    } else {
      DeleteFileW(win32::widen(temp).c_str());
    }
    error = fmt::format("cannot {} {}: {}", what, path, win32::error_text(code));
    return false;
  };
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(64 * 1024, content.size() - done));
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data() + done, want, &written, nullptr)) return fail("write");
    done += written;
    if (hook) hook(done);
  }
  if (!FlushFileBuffers(file.get())) return fail("flush");
  file.reset();
  // The rename replaces the old file in one step; with write-through it is on the
  // disk before the call returns.
  if (!MoveFileExW(win32::widen(temp).c_str(), win32::widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail("replace");
  error.clear();
  return true;
}

}  // namespace velmor
