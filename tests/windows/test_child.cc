// A small program for the Windows platform tests, with one job per first argument:
//   args A B ...      prints each argument as the system split the command line, one a line
//   sleep MS          waits
//   tree PIDFILE      starts "sleep" as a child of its own, writes that child's id to
//                     PIDFILE and waits (a child with a grandchild)
//   exit N            ends with status N
//   --gui ...         stands in for the windowed installer (a copy of this program named
//                     velmor_installer_gui.exe): writes each argument followed by "|", then
//                     "pass=" and the variable LUMETRA_DL_PROXYPASS, into "seen" beside
//                     itself, and ends with the status written in "status" beside itself
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

void write_out(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(out.empty() ? 0 : out.size() - 1);
  return out;
}

// The directory of this program, with its trailing backslash.
std::wstring own_directory() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, length);
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

int as_windowed_installer(int argc, wchar_t** argv) {
  const std::wstring dir = own_directory();
  std::string seen;
  for (int i = 1; i < argc; ++i) seen += utf8(argv[i]) + "|";
  wchar_t password[256] = L"";
  GetEnvironmentVariableW(L"LUMETRA_DL_PROXYPASS", password, 256);
  seen += "pass=" + utf8(password) + "\n";
  HANDLE file = CreateFileW((dir + L"seen").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, seen.data(), static_cast<DWORD>(seen.size()), &written, nullptr);
  CloseHandle(file);
  char status[16] = "";
  DWORD got = 0;
  HANDLE status_file = CreateFileW((dir + L"status").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
  if (status_file != INVALID_HANDLE_VALUE) {
    ReadFile(status_file, status, sizeof status - 1, &got, nullptr);
    CloseHandle(status_file);
  }
  return std::atoi(status);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 64;
  const std::wstring mode = argv[1];
  if (mode == L"--gui") return as_windowed_installer(argc, argv);
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) write_out(utf8(argv[i]) + "\n");
    return 0;
  }
  if (mode == L"sleep" && argc == 3) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (mode == L"exit" && argc == 3) return _wtoi(argv[2]);
  if (mode == L"tree" && argc == 3) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" sleep 60000";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child)) return 65;
    const std::string pid = std::to_string(child.dwProcessId);
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    CloseHandle(file);
    Sleep(60000);
    return 0;
  }
  return 64;
}
