#include "engine/platform/run_in_stead.h"

#include <windows.h>

#include <climits>
#include <cstdio>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

using win32::widen;

namespace {

// One argument as the C runtime's parser reads it back: quoted when it holds blanks
// or quotes, with the backslashes before a quote doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

AttachedRun run_in_stead(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  AttachedRun run;
  if (argv.empty() || argv[0].empty()) {
    run.error = "No program to run";
    return run;
  }
  std::wstring line;
  for (const std::string& arg : argv) append_argument(line, widen(arg));
  std::wstring block;
  for (const std::string& entry : environment) {
    block += widen(entry);
    block += L'\0';
  }
  block += L'\0';
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The same console: Ctrl+C there reaches the program as it reaches this one.
  if (!CreateProcessW(widen(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), nullptr, &startup, &process)) {
    run.error = "Cannot run " + argv[0] + ": " + win32::error_text(GetLastError());
    return run;
  }
  run.started = true;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (code <= static_cast<DWORD>(INT_MAX)) {
    run.exit_code = static_cast<int>(code);
  } else {
    // A status of the system's (an exception that ended it), not of the program.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    run.error = argv[0] + " ended with status " + text;
  }
  return run;
}

bool end_by_same_signal(int) { return false; }

std::string signal_description(int signal_number) { return "signal " + std::to_string(signal_number); }

}  // namespace velmor::platform
