#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/environment.h"
#include "engine/platform/file_system.h"
#include "engine/platform/os_services.h"

namespace velmor::platform {

// Seconds on a clock that never goes back, from an arbitrary origin.
using SecondsClock = std::function<double()>;
// Waits the given time.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Today's local date as "YYYY-MM-DD".
using DateToday = std::function<std::string()>;

// Everything the engine asks of the machine it runs on, handed over as one object:
// the environment, the clock and waits, today's date, the file system as the run's
// platform names it, and the operating-system services. The entry point creates the
// native context once; tests build their own (see `simulated_windows_context`) and
// replace only what they need.
struct Context {
  Environment environment;
  SecondsClock seconds;
  Sleeper sleep;
  DateToday today;
  std::shared_ptr<const FileSystem> files;
  std::shared_ptr<OsServices> os;

  // The platform word of the services: "linux" or "windows".
  std::string platform_word() const { return os->platform_word(); }
};

// The context of the machine this program runs on, made once for the whole process.
const Context& machine();

// A fresh copy of the machine's context, for a caller that replaces a part of it: the process environment, the steady clock, real
// waits, the local date, the native file system and OS services.
Context native_context();

// The real clock, waits and date, with `environment`, a simulated Windows machine whose
// special folders live below `root` and whose drive paths map onto "<root>/drives".
Context simulated_windows_context(const std::string& root, Environment environment);

// The steady clock in seconds, the real wait and the local date that the native context uses.
SecondsClock steady_seconds_clock();
Sleeper real_sleeper();
std::string local_date_today();

}  // namespace velmor::platform
