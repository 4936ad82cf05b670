/*
 * Starts a child program with chosen standard handles, environment and working directory, in a job
 * object. launch first works out what needs no lock: the program's path, the command line and the
 * environment block. Under the lock it makes inheritable copies of the handles, names them in an
 * attribute list and creates the process suspended; the process is put in its job and only then
 * runs. Failures return with the error text set and no process.
 */
#include "engine/platform/win32_process.h"

#include <algorithm>
#include <mutex>

#include "engine/platform/windows_command_line.h"

namespace velmor::platform::win32 {
namespace {

bool has_separator(const std::string& name) { return name.find_first_of("/\\:") != std::string::npos; }

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file to run: a name with a separator as it is (with ".exe" added when that is
// what exists), a bare name from the directories of PATH. The current directory is
// not searched, so a program planted there is never run in place of a system one.
std::wstring find_program(const std::string& name) {
  const std::wstring wide = widen(name);
  // With no separator find_last_of gives npos, and adding 1 wraps to 0, so the whole name is
  // searched. For tools.d\run the search starts at 8, past the directory's dot, and finds no
  // extension.
  const bool has_extension = wide.find(L'.', wide.find_last_of(L"/\\:") + 1) != std::wstring::npos;
  auto candidate = [&](const std::wstring& path) -> std::wstring {
    if (is_file(path)) return path;
    if (!has_extension && is_file(path + L".exe")) return path + L".exe";
    return {};
  };
  if (has_separator(name)) return candidate(wide);
  // The first call counts the terminating null and the second does not, so the second result trims
  // the string. An unset PATH gives 0 and an empty string.
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  // For C:\a;C:\b, 9 characters long, start goes 0, 5, 10 and the loop ends past the size.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    if (std::wstring found = candidate(dir + wide); !found.empty()) return found;
  }
  return {};
}

// "A=1\0B=2\0\0", sorted without regard to case as Windows keeps it.
std::wstring environment_block(const std::vector<std::string>& entries) {
  std::vector<std::wstring> wide;
  for (const std::string& entry : entries) wide.push_back(widen(entry));
  std::sort(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : wide) block += entry + L'\0';
  block += L'\0';
  return block;
}

// Handles become inheritable only for the moment of one start, and the start names
// them, so that another thread's child never inherits them.
std::mutex launch_mutex;

}  // namespace

Handle null_device(DWORD access) {
  // Not inheritable by itself; launch makes its own inheritable copy.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, FALSE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

LaunchedProcess launch(const LaunchRequest& request) {
  LaunchedProcess launched;
  if (request.argv.empty() || request.argv[0].empty()) {
    launched.error = "No program to run";
    return launched;
  }
  const std::wstring program = find_program(request.argv[0]);
  if (program.empty()) {
    launched.error = "Cannot run " + request.argv[0] + ": " + error_text(ERROR_FILE_NOT_FOUND);
    return launched;
  }
  // CreateProcessW may write into the command line, so it is kept in a string that can be changed.
  std::wstring command_line = widen(windows_command_line(request.argv));
  const std::wstring dir = widen(request.working_dir);
  const std::wstring block = request.environment != nullptr ? environment_block(*request.environment) : L"";

  std::lock_guard lock(launch_mutex);
  // Inheritable copies of the standard handles, each once.
  std::vector<Handle> copies;
  // The copies close when launch returns, on success too, so this process keeps no extra end of a
  // pipe open. The caller's own handles stay open.
  std::vector<HANDLE> inherited;
  HANDLE std_handles[3] = {request.input, request.output, request.error};
  HANDLE copied[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    if (std_handles[i] == nullptr || std_handles[i] == INVALID_HANDLE_VALUE) continue;
    // When output and error are one handle, the third slot reuses the second slot's copy, and the
    // list holds it once.
    for (int j = 0; j < i; ++j)
      if (std_handles[j] == std_handles[i]) copied[i] = copied[j];
    if (copied[i] != nullptr) continue;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), std_handles[i], GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      launched.error = "Cannot run " + request.argv[0] + ": " + error_text(GetLastError());
      return launched;
    }
    copies.emplace_back(copy);
    inherited.push_back(copy);
    copied[i] = copy;
  }

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  info.StartupInfo.wShowWindow = request.window == Window::hidden ? SW_HIDE : SW_SHOWNORMAL;
  info.StartupInfo.hStdInput = copied[0];
  info.StartupInfo.hStdOutput = copied[1];
  info.StartupInfo.hStdError = copied[2];
  SIZE_T list_size = 0;
  // This call is meant to fail; it only reports how much memory the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  bool have_list = !inherited.empty() && InitializeProcThreadAttributeList(list, 1, 0, &list_size);
  // The list keeps a pointer to the vector's data, so inherited must not change until the process
  // has been created.
  if (have_list &&
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    DeleteProcThreadAttributeList(list);
    have_list = false;
  }
  if (have_list) info.lpAttributeList = list;

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (request.window == Window::hidden) flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(), flags,
                                      request.environment != nullptr ? const_cast<wchar_t*>(block.c_str()) : nullptr,
                                      dir.empty() ? nullptr : dir.c_str(), &info.StartupInfo, &process);
  // Read at once, before deleting the list can change it.
  const DWORD code = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(list);
  if (!started) {
    launched.error = "Cannot run " + request.argv[0] + ": " + error_text(code);
    return launched;
  }
  launched.process.reset(process.hProcess);
  // The thread handle is needed only for the resume and closes on return; the process handle
  // passes to the caller.
  Handle thread(process.hThread);
  launched.pid = process.dwProcessId;
  // In the job before it runs, so that nothing it starts can escape the job.
  launched.job.reset(CreateJobObjectW(nullptr, nullptr));
  // When the job cannot be made or joined, the child still runs and job is empty, so callers must
  // test it.
  if (launched.job && !AssignProcessToJobObject(launched.job.get(), process.hProcess)) launched.job.reset();
  ResumeThread(thread.get());
  return launched;
}

}  // namespace velmor::platform::win32
