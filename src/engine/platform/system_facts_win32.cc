/*
 * Gathers the Windows version, edition and processor for a system description, and asks for a
 * restart. The description starts from the kernel's version numbers, which are turned into a
 * release name; processor facts come from the environment or the registry, with fallbacks where a
 * value is absent. The restart first tries to enable the shutdown privilege and then leaves the
 * verdict to the shutdown call, whose error text is the result.
 */
#include "engine/platform/system_facts_win32.h"

#include <windows.h>

#include <algorithm>

#include "engine/platform/registry_win32.h"
#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

constexpr const char* CURRENT_VERSION_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* PROCESSOR_KEY = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// The version as the kernel reports it: GetVersionEx answers what the program's
// manifest claims, not what runs.
RTL_OSVERSIONINFOEXW kernel_version() {
  // Zeroed first: if the function is not found, the version reads 0.0.0 instead of random memory.
  // The size must be set before the call, which uses it to tell which structure it was given.
  RTL_OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  using GetVersion = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
  const auto get = reinterpret_cast<GetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (get != nullptr) get(&version);
  return version;
}

std::optional<std::string> environment_value(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  // Zero means missing or empty. When the buffer is too small the result is the size needed,
  // including the terminator, so a value of 1023 characters fits and one of 1024 is reported as
  // 1025 and dropped.
  if (length == 0 || length >= std::size(buffer)) return std::nullopt;
  return win32::narrow(std::wstring_view(buffer, length));
}

std::string processor_description() {
  // The same text the system gives its programs in PROCESSOR_IDENTIFIER, e.g.
  // "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel".
  if (auto identifier = environment_value(L"PROCESSOR_IDENTIFIER"); identifier && !identifier->empty())
    return *identifier;
  const auto identifier = read_registry_value(RegistryView::view64, PROCESSOR_KEY, "Identifier");
  const auto vendor = read_registry_value(RegistryView::view64, PROCESSOR_KEY, "VendorIdentifier");
  // With no vendor the identifier stands alone; with no identifier the result is empty, even if
  // the vendor is known.
  if (identifier && vendor) return *identifier + ", " + *vendor;
  return identifier.value_or("");
}

std::string processor_type() {
  if (auto type = read_registry_value(RegistryView::view64, CURRENT_VERSION_KEY, "CurrentType")) return *type;
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.dwNumberOfProcessors > 1 ? "Multiprocessor Free" : "Uniprocessor Free";
}

}  // namespace

std::string windows_release_name(unsigned major, unsigned minor, unsigned build, bool server) {
  if (major == 10 && minor == 0) {
    // Windows 11 still reports version 10.0, so only the build tells them apart: 22631 gives "11",
    // 19045 gives "10". Servers are split the same way below: 17763 gives "2019Server", 14393
    // gives "2016Server".
    if (!server) return build >= 22000 ? "11" : "10";
    return build >= 20348 ? "2022Server" : build >= 17763 ? "2019Server" : "2016Server";
  }
  struct Release {
    unsigned major, minor;
    const char* workstation;
    const char* server;
  };
  static constexpr Release RELEASES[] = {
      {6, 3, "8.1", "2012ServerR2"}, {6, 2, "8", "2012Server"}, {6, 1, "7", "2008ServerR2"},
      {6, 0, "Vista", "2008Server"}, {5, 2, "XP", "2003Server"}, {5, 1, "XP", "2003Server"},
  };
  // For example, 6.1 gives "7" or, for a server, "2008ServerR2"; 6.4 is not in the table and comes
  // out as "6.4".
  for (const Release& release : RELEASES)
    if (release.major == major && release.minor == minor) return server ? release.server : release.workstation;
  return std::to_string(major) + "." + std::to_string(minor);
}

SystemDescription windows_system_description() {
  const RTL_OSVERSIONINFOEXW version = kernel_version();
  SystemDescription description;
  description.platform_word = "windows";
  description.windows_version = std::to_string(version.dwMajorVersion) + "." +
                                std::to_string(version.dwMinorVersion) + "." +
                                std::to_string(version.dwBuildNumber);
  // A product type of 0 means the version could not be read; it counts as a workstation. A domain
  // controller counts as a server.
  const bool server = version.wProductType != 0 && version.wProductType != VER_NT_WORKSTATION;
  description.windows_os_version = {
      windows_release_name(version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber, server),
      description.windows_version, "SP" + std::to_string(version.wServicePackMajor), processor_type()};
  description.processor = processor_description();
  return description;
}

std::optional<std::string> request_windows_restart(const RestartRequest& request) {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Failures here are not reported separately: without the privilege the shutdown call below is
    // refused and gives the reason.
    if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  // Not const, because the shutdown call takes a pointer to writable text.
  std::wstring message = win32::widen(request.message);
  const DWORD reason = SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED;
  // A negative delay becomes 0; cast directly, -5 would turn into 4294967291 seconds.
  if (InitiateSystemShutdownExW(nullptr, message.data(), static_cast<DWORD>(std::max(request.delay_seconds, 0)),
                                request.force_applications_closed, request.reboot_after_shutdown, reason))
    return std::nullopt;
  return win32::error_text(GetLastError());
}

}  // namespace velmor::platform
