#pragma once

// Stand-ins for the programs the installer runs (a product's installer, the download
// tool, an uninstaller), written once as a list of steps and made for the system the
// tests run on: a shell script on Linux, a copy of the tests' child program beside a
// file of its steps on Windows (see tests/windows/test_child.cc). Steps, one a string:
//   out TEXT / part TEXT / err TEXT   the text with a line break (part: without) on
//                                     standard output (err: standard error)
//   sleep MS                          waits
//   exit N                            ends with status N (after the last step: 0); on
//                                     Windows N goes up to 4294967295, as the statuses of
//                                     crashed programs do (3221225477 is 0xC0000005)
//   pid FILE / cwd FILE / args FILE   appends its process id / its working directory /
//                                     each argument, each on a line of its own
//   append FILE TEXT                  appends the text and a line break
//   env FILE NAME                     appends "NAME=" and the value of the environment
//                                     variable NAME (empty when unset) and a line break
//   mkdir DIR                         makes the directory and its parents
//   flag-if-exists FILE FLAG          makes the empty file FLAG when FILE exists
//   await FILE MS                     waits until FILE exists, at most MS
//   remove FILE                       deletes the file
// A TEXT is the rest of the step, blanks included; a FILE is one word without blanks.
// In both "$1".."$9" stand for the program's arguments and "$*" for all of them, each
// after the one before and a blank.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/file_system.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif

namespace velmor::testing {

namespace scripted_detail {

inline std::pair<std::string, std::string> split_word(const std::string& text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string::npos) return {text, ""};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// A text as one word of a shell script, exactly as written but for "$1".."$9" and "$*",
// which stay the script's arguments.
inline std::string word(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool argument = c == '$' && ((next >= '1' && next <= '9') || next == '*');
    if (!argument && (c == '$' || c == '`' || c == '\\' || c == '"')) out += '\\';
    out += c;
  }
  return out + "\"";
}

// The name of an environment variable, checked before it becomes part of a script.
inline std::string variable_name(const std::string& name) {
  const bool valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                     name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
                         std::string::npos;
  if (!valid) throw std::invalid_argument("not a variable name: " + name);
  return name;
}

inline std::string seconds(const std::string& ms) {
  const long value = std::stol(ms);
  const std::string fraction = std::to_string(1000 + value % 1000).substr(1);
  return std::to_string(value / 1000) + "." + fraction;
}

inline std::string shell_line(const std::string& step) {
  const auto [verb, rest] = split_word(step);
  const auto [first, after] = split_word(rest);
  if (verb == "out") return "printf '%s\\n' " + word(rest);
  if (verb == "part") return "printf '%s' " + word(rest);
  if (verb == "err") return "printf '%s\\n' " + word(rest) + " >&2";
  if (verb == "sleep") return "sleep " + seconds(rest);
  if (verb == "exit") return "exit " + rest;
  if (verb == "pid") return "echo $$ >> " + word(first);
  if (verb == "cwd") return "pwd >> " + word(first);
  if (verb == "args") return "printf '%s\\n' \"$@\" >> " + word(first);
  if (verb == "append") return "printf '%s\\n' " + word(after) + " >> " + word(first);
  if (verb == "env") {
    const std::string name = variable_name(after);
    return "printf '%s\\n' \"" + name + "=$" + name + "\" >> " + word(first);
  }
  if (verb == "mkdir") return "mkdir -p " + word(first);
  if (verb == "flag-if-exists") return "if [ -e " + word(first) + " ]; then : > " + word(after) + "; fi";
  if (verb == "await") {
    const long polls = std::stol(after) / 50;
    return "i=0; while [ ! -e " + word(first) + " ] && [ $i -lt " + std::to_string(polls) +
           " ]; do sleep 0.05; i=$((i+1)); done";
  }
  if (verb == "remove") return "rm -f " + word(first);
  throw std::invalid_argument("unknown step: " + step);
}

}  // namespace scripted_detail

// Makes the program `name` below `dir` that runs `steps`, and returns its path (on
// Windows ".exe" is added to a name that does not end so).
inline std::string scripted_program(const TempDir& dir, const std::string& name, const std::vector<std::string>& steps) {
  namespace fs = std::filesystem;
#ifdef _WIN32
  const std::string file = name.ends_with(".exe") ? name : name + ".exe";
  std::string script;
  for (const std::string& step : steps) script += step + "\n";
  const fs::path program = dir / file;
  dir.write(file + ".script", script);
  fs::copy_file(fs::path(VELMOR_TEST_CHILD), program, fs::copy_options::overwrite_existing);
  return program.string();
#else
  std::string script = "#!/bin/sh\n";
  for (const std::string& step : steps) script += scripted_detail::shell_line(step) + "\n";
  const fs::path program = dir.write(name, script);
  fs::permissions(program, fs::perms::owner_all);
  return program.string();
#endif
}

// The status a child killed by the installer reads as: minus SIGKILL on Linux, the
// status its job is ended with on Windows.
#ifdef _WIN32
inline constexpr int KILLED_STATUS = -1;
#else
inline constexpr int KILLED_STATUS = -9;
#endif

// Whether the process `pid` still runs (an ended child not yet waited for does not).
inline bool process_alive(int pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
#endif
}

// Whether `path` is gone. On Windows a file deleted while a handle to it is open stays
// (pending deletion) until that handle is closed, and Wine closes the handles an ended
// child inherited a moment after its end (Windows before it): a file that was the
// output of a child just waited for is given up to two seconds to go.
inline bool gone(const std::filesystem::path& path) {
#ifdef _WIN32
  for (int i = 0; i < 200 && std::filesystem::exists(path); ++i) Sleep(10);
#endif
  return !std::filesystem::exists(path);
}

// The files of a simulated Windows machine below `root`. On Windows the tests' own
// directories are this machine's Windows paths already, and are used as they are.
inline std::shared_ptr<platform::FileSystem> windows_machine_files(const std::string& root) {
#ifdef _WIN32
  (void)root;
  return std::make_shared<platform::NativeFileSystem>();
#else
  return std::make_shared<platform::SimulatedWindowsFileSystem>(root);
#endif
}

}  // namespace velmor::testing
