#pragma once

// Starting child programs on Windows; included only by the "_win32" files.

#include <string>
#include <vector>

#include "engine/platform/win32_support.h"

namespace velmor::platform::win32 {

enum class Window { hidden, console };

struct LaunchRequest {
  std::vector<std::string> argv;   // argv[0] is looked up in PATH when it holds no separator
  std::string working_dir;         // empty: the caller's
  const std::vector<std::string>* environment = nullptr;  // "NAME=value"; null: inherited
  HANDLE input = nullptr;          // the child's standard handles (not inherited otherwise)
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  Window window = Window::hidden;  // hidden: no console window, and Ctrl+C of ours does not reach it
};

struct LaunchedProcess {
  Handle process;
  Handle job;           // every process the child starts belongs to it; may be empty
  DWORD pid = 0;
  std::string error;    // "Cannot run <program>: <cause>" when it could not be started
};

// Starts a program with its arguments quoted by the Windows rules, never through a
// command interpreter, in a job object of its own (created before the child runs, so
// that everything it starts belongs to the job too). Only the three standard handles
// are inherited.
LaunchedProcess launch(const LaunchRequest& request);

// The null device, for a child's standard input or discarded output.
Handle null_device(DWORD access);

// The exit status given to a child killed on purpose.
constexpr UINT KILLED_EXIT_CODE = static_cast<UINT>(-1);

}  // namespace velmor::platform::win32
