/*
 * Builds the native and the simulated Windows context from the same real clock, waits and date
 * function, so the two differ only in environment, file system and system services.
 */
#include "engine/platform/context.h"

#include <thread>

#include "engine/platform/local_time.h"
#include "engine/platform/simulated_windows_os_services.h"

namespace velmor::platform {

SecondsClock steady_seconds_clock() {
  return [] {
    // The double representation keeps fractions of a second: 1500 ms reads as 1.5.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

Sleeper real_sleeper() {
  return [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
}

std::string local_date_today() { return local_time_text("%Y-%m-%d"); }

Context native_context() {
  return Context{process_environment(), steady_seconds_clock(), real_sleeper(), local_date_today,
                 std::make_shared<NativeFileSystem>(), make_native_os_services()};
}

const Context& machine() {
  // Built on the first call; threads that call meanwhile wait for it, then share this one object.
  static const Context context = native_context();
  return context;
}

Context simulated_windows_context(const std::string& root, Environment environment) {
  return Context{std::move(environment), steady_seconds_clock(), real_sleeper(), local_date_today,
                 std::make_shared<SimulatedWindowsFileSystem>(root + "/drives"),
                 std::make_shared<SimulatedWindowsOsServices>(root)};
}

}  // namespace velmor::platform
