#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/context.h"

namespace velmor {

class LogFile;

// The runtime library a simulator product brings along on Windows.
inline constexpr const char* TRAVIK_PREREQ_LIBRARY = "vcredist_x86.exe";
inline constexpr const char* TRAVIK_PREREQ_BUSY_TEXT = "Please wait while Travik prerequisite libraries are installed.";


// The library installer as a child program: started with a working directory of
// its own, watched without blocking, then waited for.
class PrereqChild {
 public:
  virtual ~PrereqChild() = default;
  virtual bool start(const std::string& command, const std::string& working_dir) = 0;
  virtual bool is_running() = 0;
  // Waits for the end; the exit status.
  virtual int wait() = 0;
};

// The real one: a Process (no command interpreter, registered while it runs).
std::unique_ptr<PrereqChild> make_process_prereq_child(const platform::Context& context);

// What the front-end shows while the library is installed.
class PrereqFrontEnd {
 public:
  virtual ~PrereqFrontEnd() = default;
  virtual void show_busy(const std::string& text) = 0;
  virtual void set_busy_value(int value) = 0;
  virtual void close_busy() = 0;
  // Lets about a second pass (the window stays alive meanwhile).
  virtual void wait_a_second() = 0;
  virtual void message(const std::string& key, const std::vector<std::string>& args) = 0;
};

// Installs the simulator's runtime library: "vcredist_x86.exe" in the directory
// named after `product_key` below the target directory, run with " /q:a" in the
// temporary storage directory (the child's working directory; the installer's
// own stays as it is, other threads rely on it). Shows the busy notice, raises
// it by 10 once a second for at most ten seconds, then waits for the end. Missing
// library, start failure and failing statuses show
// "install_prerequisite_package_failed"; a success with a text shows
// "install_prerequisite_package_completed". True on success.
bool install_travik_prereq_libs(const Options& options, ConsoleLogger& logger, LogFile* log,
                                const std::string& product_key, const std::string& title,
                                const platform::Context& context, PrereqChild& child, PrereqFrontEnd& front_end);

}  // namespace velmor
