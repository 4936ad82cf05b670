#include "engine/platform/exclusive_file.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {

std::string write_new_file(const std::string& path, std::string_view content, unsigned mode) {
  // CREATE_NEW fails on any existing entry, a link included, so a planted link can
  // never redirect the write. The file takes the access rules of its directory;
  // without the owner's write bit in `mode` it is made read-only.
  int error = 0;
  win32::Handle file = win32::open_file(path, GENERIC_WRITE | DELETE, win32::Disposition::create_new, error);
  if (!file) {
    if (error == EEXIST) return "Cannot create " + path + ": something is already there";
    return "Cannot create " + path + ": " + win32::error_text(GetLastError());
  }
  auto fail = [&] {
    const std::string error_message = "Cannot write " + path + ": " + win32::error_text(GetLastError());
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    return error_message;
  };
  while (!content.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) return fail();
    content.remove_prefix(written);
  }
  if ((mode & 0200) == 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic)) return fail();
  }
  return {};
}

}  // namespace velmor::platform
