#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

// The child programs the inspector runs for its machine listings, behind one small
// interface so that the inspector's handling of their failures can be tested with a
// scripted stand-in.
class ListingCommands {
 public:
  struct Outcome {
    bool started = false;
    int exit_code = 0;
    std::string error;  // why it could not be started
  };

  enum class Shell { no, yes };

  virtual ~ListingCommands() = default;

  // Runs `cmd` (through the system's command interpreter only when `shell` says so),
  // appending its output to `logfile`, and waits for it.
  virtual Outcome run_appending(const std::string& cmd, Shell shell, const std::string& logfile) = 0;

  // The running programs: on Linux the full "ps -ef" listing, or false with its error
  // output.
  virtual std::pair<bool, std::string> unix_running_processes() = 0;

  // The executable names of the running programs on Windows; empty elsewhere.
  virtual std::vector<std::string> win_running_processes() = 0;
};

// The commands of this machine, run as child processes.
std::unique_ptr<ListingCommands> make_listing_commands();

}  // namespace velmor
