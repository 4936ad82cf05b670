// A small program for the Windows platform tests, with one job per first argument:
//   args A B ...      prints each argument as the system split the command line, one a line
//   sleep MS          waits
//   tree PIDFILE      starts "sleep" as a child of its own, writes that child's id to
//                     PIDFILE and waits (a child with a grandchild)
//   exit N            ends with status N
// A copy of it with a file of steps beside it (a stand-in for another program: a
// product's installer, the windowed installer, a redistributable package, a tool, an
// uninstaller) runs the steps written in the file of its own path with ".script" added,
// one step a line: see run_steps.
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

// "$1" to "$9" replaced by the program's arguments, "$*" by all of them, each after the
// one before and a blank.
std::string expand(std::string text, const std::vector<std::string>& args) {
  for (std::size_t at = text.find('$'); at != std::string::npos && at + 1 < text.size(); at = text.find('$', at)) {
    const char digit = text[at + 1];
    std::string value;
    if (digit == '*') {
      for (const std::string& arg : args) value += (value.empty() ? "" : " ") + arg;
    } else if (digit >= '1' && digit <= '9') {
      const std::size_t index = static_cast<std::size_t>(digit - '1');
      if (index < args.size()) value = args[index];
    } else {
      ++at;
      continue;
    }
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

// Runs a script of steps, one a line, "VERB OPERANDS"; "$1".."$9" in an operand are the
// program's arguments, "$*" all of them. A TEXT is the rest of the line, blanks included;
// a FILE is one word (a path without blanks, or "$N").
//   out TEXT / part TEXT / err TEXT   the text, with a line break (part: without), on
//                                     standard output (err: standard error)
//   sleep MS                          waits
//   exit N                            ends with status N, up to 4294967295 (the end of
//                                     the script: 0)
//   pid FILE / cwd FILE / args FILE   appends its process id / its working directory
//                                     and a line break / each argument on a line of its own
//   append FILE TEXT                  appends the text and a line break
//   env FILE NAME                     appends "NAME=", the value of the environment
//                                     variable NAME (empty when unset) and a line break
//   mkdir DIR                         makes the directory and its parents
//   flag-if-exists FILE FLAG          makes the empty file FLAG when FILE exists
//   await FILE MS                     waits until FILE exists, at most MS
//   remove FILE                       deletes the file
UINT run_steps(const std::string& script, const std::vector<std::string>& args) {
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
    const std::string text = expand(rest, args);
    const std::string first_word = expand(rest.substr(0, second), args);
    const std::string after = second == std::string::npos ? std::string() : expand(rest.substr(second + 1), args);
    if (verb == "out") {
      write_to(GetStdHandle(STD_OUTPUT_HANDLE), text + "\n");
    } else if (verb == "part") {
      write_to(GetStdHandle(STD_OUTPUT_HANDLE), text);
    } else if (verb == "err") {
      write_to(GetStdHandle(STD_ERROR_HANDLE), text + "\n");
    } else if (verb == "sleep") {
      Sleep(static_cast<DWORD>(std::stoul(rest)));
    } else if (verb == "exit") {
      // A status above INT_MAX (0xC0000005) is the one a program that crashed ends with.
      return static_cast<UINT>(std::stoul(rest));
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
    } else if (verb == "env") {
      const std::wstring name = widen(after);
      std::wstring value(32767, L'\0');
      const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
      value.resize(length < value.size() ? length : 0);
      append_to(first_word, after + "=" + utf8(value.c_str()) + "\n");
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

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 64;
  const std::wstring own = own_path();
  if (GetFileAttributesW((own + L".script").c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    ExitProcess(run_steps(read_all(own + L".script"), args));
  }
  if (argc < 2) return 64;
  const std::wstring mode = argv[1];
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
    std::wstring command = L"\"" + own + L"\" sleep 60000";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(own.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &child)) return 65;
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
