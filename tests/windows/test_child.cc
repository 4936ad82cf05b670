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
//                     (a number up to 4294967295)
//   /q:a              stands in for a redistributable package (a copy of this program named
//                     like one): prints "installing /q:a", then ends with the status written
//                     in the file of its own path with ".status" added (0 without it), or
//                     waits 30 s when that file says "hang"
//   --qn2id / --jtag  stands in for the registration tool (a copy of this program named
//                     lureg.exe): appends a line of its own path and its arguments to the
//                     file named in the file of its own path with ".calls" added, then ends
//                     as the redistributable package does
// A copy of it with a file of steps beside it (a stand-in for a product's installer,
// download tool or uninstaller) runs the steps written in the file of its own path with
// ".script" added, one step a line: see run_steps.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The path of this program.
std::wstring own_path() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::wstring(self, length);
}

// The directory of this program, with its trailing backslash.
std::wstring own_directory() {
  const std::wstring self = own_path();
  return self.substr(0, self.find_last_of(L'\\') + 1);
}

std::wstring widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

void write_to(HANDLE handle, const std::string& text) {
  DWORD written = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Appends to a file (made when missing) that others may read, write or delete meanwhile.
void append_to(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  write_to(file, text);
  CloseHandle(file);
}

bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string read_all(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// "$1" to "$9" replaced by the program's arguments.
std::string expand(std::string text, const std::vector<std::string>& args) {
  for (std::size_t at = text.find('$'); at != std::string::npos && at + 1 < text.size(); at = text.find('$', at)) {
    const char digit = text[at + 1];
    if (digit < '1' || digit > '9') {
      ++at;
      continue;
    }
    const std::size_t index = static_cast<std::size_t>(digit - '1');
    const std::string value = index < args.size() ? args[index] : std::string();
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

// Runs a script of steps, one a line, "VERB OPERANDS"; "$1".."$9" in an operand are the
// program's arguments. A TEXT is the rest of the line, blanks included; a FILE is one
// word (a path without blanks, or "$N").
//   out TEXT / part TEXT / err TEXT   the text, with a line break (part: without), on
//                                     standard output (err: standard error)
//   sleep MS                          waits
//   exit N                            ends with status N (the end of the script: 0)
//   pid FILE / cwd FILE / args FILE   appends its process id / its working directory
//                                     and a line break / each argument on a line of its own
//   append FILE TEXT                  appends the text and a line break
//   mkdir DIR                         makes the directory and its parents
//   flag-if-exists FILE FLAG          makes the empty file FLAG when FILE exists
//   await FILE MS                     waits until FILE exists, at most MS
//   remove FILE                       deletes the file
int run_steps(const std::string& script, const std::vector<std::string>& args) {
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const std::size_t second = rest.find(' ');
    const std::string first_word = expand(rest.substr(0, second), args);
    const std::string after = second == std::string::npos ? std::string() : expand(rest.substr(second + 1), args);
    if (verb == "out") {
      write_to(GetStdHandle(STD_OUTPUT_HANDLE), rest + "\n");
    } else if (verb == "part") {
      write_to(GetStdHandle(STD_OUTPUT_HANDLE), rest);
    } else if (verb == "err") {
      write_to(GetStdHandle(STD_ERROR_HANDLE), rest + "\n");
    } else if (verb == "sleep") {
      Sleep(static_cast<DWORD>(std::stoul(rest)));
    } else if (verb == "exit") {
      return std::stoi(rest);
    } else if (verb == "pid") {
      append_to(first_word, std::to_string(GetCurrentProcessId()) + "\n");
    } else if (verb == "cwd") {
      wchar_t dir[MAX_PATH];
      GetCurrentDirectoryW(MAX_PATH, dir);
      append_to(first_word, utf8(dir) + "\n");
    } else if (verb == "args") {
      std::string lines;
      for (const std::string& arg : args) lines += arg + "\n";
      append_to(first_word, lines);
    } else if (verb == "append") {
      append_to(first_word, after + "\n");
    } else if (verb == "mkdir") {
      std::wstring path = widen(first_word);
      for (std::size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
           at = path.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
      CreateDirectoryW(path.c_str(), nullptr);
    } else if (verb == "flag-if-exists") {
      if (exists(first_word)) append_to(after, "");
    } else if (verb == "await") {
      const ULONGLONG deadline = GetTickCount64() + std::stoull(after);
      while (!exists(first_word) && GetTickCount64() < deadline) Sleep(50);
    } else if (verb == "remove") {
      DeleteFileW(widen(first_word).c_str());
    } else if (!verb.empty()) {
      write_to(GetStdHandle(STD_ERROR_HANDLE), "unknown step: " + line + "\n");
      return 66;
    }
  }
  return 0;
}

// The first kilobytes of a small file of settings; empty when there is none.
std::string read_setting(const std::wstring& path) {
  char text[4096];
  DWORD got = 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  ReadFile(file, text, sizeof text, &got, nullptr);
  CloseHandle(file);
  return std::string(text, got);
}

// The status written in the file of this program's path with ".status" added (0
// without it), after waiting 30 s when that file says "hang".
int status_as_told() {
  const std::string status = read_setting(own_path() + L".status");
  if (status.rfind("hang", 0) == 0) {
    Sleep(30000);
    return 0;
  }
  return std::atoi(status.c_str());
}

int as_redistributable(int argc, wchar_t** argv) {
  std::string line = "installing";
  for (int i = 1; i < argc; ++i) line += " " + utf8(argv[i]);
  write_out(line + "\n");
  return status_as_told();
}

int as_registration_tool(int argc, wchar_t** argv) {
  std::string line = utf8(own_path().c_str());
  for (int i = 1; i < argc; ++i) line += " " + utf8(argv[i]);
  line += "\n";
  const std::wstring calls_path = widen(read_setting(own_path() + L".calls"));
  HANDLE calls = CreateFileW(calls_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, 0, nullptr);
  if (calls != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(calls, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(calls);
  }
  return status_as_told();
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
  // A status above INT_MAX (0xC0000005) is the one a program that crashed ends with.
  ExitProcess(static_cast<UINT>(std::strtoul(read_setting(dir + L"status").c_str(), nullptr, 10)));
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 64;
  const std::wstring own = own_path();
  if (GetFileAttributesW((own + L".script").c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    return run_steps(read_all(own + L".script"), args);
  }
  if (argc < 2) return 64;
  const std::wstring mode = argv[1];
  if (mode == L"--gui") return as_windowed_installer(argc, argv);
  if (mode == L"/q:a") return as_redistributable(argc, argv);
  if (mode == L"--qn2id" || mode == L"--jtag") return as_registration_tool(argc, argv);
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
