#include "engine/platform/processes_win32.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <memory>

#include "engine/platform/win32_support.h"
#include "engine/platform/windows_command_line.h"

namespace velmor::platform {
namespace {

// Output kept from one captured run; more is read and dropped.
constexpr std::size_t MAX_CAPTURED_OUTPUT = 8u << 20;

using win32::Handle;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool is_batch_file(const std::string& path) {
  const std::string name = lower(path);
  return name.ends_with(".bat") || name.ends_with(".cmd");
}

std::wstring system_program(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  const UINT length = GetSystemDirectoryW(dir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return name;
  return std::wstring(dir, length) + L"\\" + name;
}

// The command line of another process, read through the system's process query
// (Windows 8.1 and later); empty when it may not be read.
std::string process_command_line(DWORD pid) {
  using QueryInformation = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  constexpr int PROCESS_COMMAND_LINE_INFORMATION = 60;
  if (query == nullptr) return {};
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  // A command line is at most 32767 characters; one call with room for that.
  std::vector<unsigned char> buffer(sizeof(UNICODE_STRING) + 32768 * sizeof(wchar_t));
  ULONG size = 0;
  if (query(process.get(), PROCESS_COMMAND_LINE_INFORMATION, buffer.data(), static_cast<ULONG>(buffer.size()),
            &size) < 0)
    return {};
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (text->Buffer == nullptr) return {};
  return win32::narrow(std::wstring_view(text->Buffer, text->Length / sizeof(wchar_t)));
}

// Text a child wrote: kept when it is UTF-8 already, else read in the ANSI code page.
std::string output_text(const std::string& bytes) {
  if (bytes.empty()) return bytes;
  const int size = static_cast<int>(bytes.size());
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) > 0) return bytes;
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
  return win32::narrow(wide);
}

}  // namespace

std::vector<RunningProgram> list_windows_processes() {
  std::vector<RunningProgram> programs;
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return programs;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    RunningProgram program;
    program.pid = static_cast<int>(entry.th32ProcessID);
    program.name = win32::narrow(entry.szExeFile);
    program.command_line = process_command_line(entry.th32ProcessID);
    if (program.command_line.empty()) program.command_line = program.name;
    programs.push_back(std::move(program));
  }
  return programs;
}

bool start_windows_hidden_detached(const std::vector<std::string>& argv, const std::string& working_dir) {
  if (argv.empty()) return false;
  std::wstring application;
  std::wstring command_line;
  if (is_batch_file(argv[0])) {
    // Only the interpreter runs a batch file. Inside double quotes it reads every
    // character as written except a quote or a percent sign.
    for (const std::string& argument : argv)
      if (argument.find_first_of("\"%\r\n") != std::string::npos) return false;
    application = system_program(L"cmd.exe");
    std::string arguments;
    for (const std::string& argument : argv) arguments += (arguments.empty() ? "\"" : " \"") + argument + "\"";
    command_line = L"cmd.exe /d /s /c \"" + win32::widen(arguments) + L"\"";
  } else {
    command_line = win32::widen(windows_command_line(argv));
  }
  const std::wstring dir = win32::widen(working_dir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  auto start = [&](DWORD extra) {
    return CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr,
                          nullptr, FALSE, flags | extra, nullptr, dir.empty() ? nullptr : dir.c_str(), &startup,
                          &info) != FALSE;
  };
  // The program must outlive the installer: leave the installer's job when it may.
  if (!start(CREATE_BREAKAWAY_FROM_JOB) && !start(0)) return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

CapturedRun run_windows_command_line(const std::string& command_line) {
  CapturedRun run;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    run.error = win32::error_text(GetLastError());
    return run;
  }
  const Handle reader(read_end);
  Handle writer(write_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));

  // Only the two ends meant for this child are inherited, not handles that other
  // threads are creating for their own children at the same time.
  HANDLE inherited[] = {write_end, input.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes_buffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_buffer.data());
  const bool have_list = InitializeProcThreadAttributeList(attributes, 1, 0, &size) != FALSE;
  const DWORD inherited_count = input ? 2 : 1;
  if (have_list)
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              inherited_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input ? input.get() : nullptr;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = write_end;
  if (have_list) startup.lpAttributeList = attributes;
  std::wstring line = win32::widen(command_line);
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0),
                     nullptr, nullptr, &startup.StartupInfo, &info);
  const DWORD start_error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(attributes);
  writer.reset();  // the child holds its own copy; ours would keep the pipe open
  if (!started) {
    run.error = win32::error_text(start_error);
    return run;
  }
  run.started = true;
  const Handle process(info.hProcess);
  CloseHandle(info.hThread);

  // Read until the child has ended and the pipe holds nothing more. A grandchild
  // that inherited the pipe and lives on cannot hold the run open: once the child
  // has ended, what is in the pipe is taken and the rest is left.
  std::string bytes;
  char chunk[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr)) break;  // all writers gone
    if (available > 0) {
      DWORD got = 0;
      if (!ReadFile(read_end, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr)) break;
      if (bytes.size() < MAX_CAPTURED_OUTPUT)
        bytes.append(chunk, std::min<std::size_t>(got, MAX_CAPTURED_OUTPUT - bytes.size()));
      else
        run.output_truncated = true;
      continue;
    }
    if (WaitForSingleObject(process.get(), 20) == WAIT_OBJECT_0) {
      // Ended: one more look takes what it wrote just before it ended.
      if (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) && available > 0) continue;
      break;
    }
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  run.exit_code = static_cast<int>(code);
  run.out = output_text(bytes);
  return run;
}

}  // namespace velmor::platform
