#include "engine/platform/environment.h"

#include <cstdlib>

#include "engine/platform/win32_support.h"

namespace velmor {

namespace win32 = platform::win32;

// The process environment is read and changed in UTF-16, as the system keeps it,
// so that values outside the ANSI code page come through whole.
Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const wchar_t* value = _wgetenv(win32::widen(name).c_str());
    if (value == nullptr) return std::nullopt;
    return win32::narrow(value);
  };
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // Entries such as "=C:=C:\dir" keep the current directories of drives: not variables.
    if (entry[0] != L'=') entries.push_back(win32::narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

void unset_environment_variable(const std::string& name) {
  const std::wstring wide = win32::widen(name);
  // The C library's copy and the system's (which child programs inherit) both go.
  _wputenv_s(wide.c_str(), L"");
  SetEnvironmentVariableW(wide.c_str(), nullptr);
}

}  // namespace velmor
