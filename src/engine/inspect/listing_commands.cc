#include "engine/inspect/listing_commands.h"

#include "engine/platform/context.h"
#include "engine/process/process.h"

namespace velmor {
namespace {

// The listing commands run as child processes of the installer's own process
// control, like every other longer child program.
class ProcessListingCommands : public ListingCommands {
 public:
  Outcome run_appending(const std::string& cmd, Shell shell, const std::string& logfile) override {
    // "net use" is a command of the Windows command interpreter; the command is a
    // fixed text, so nothing from outside reaches the interpreter.
    Process process(shell == Shell::yes ? "cmd.exe /c " + cmd : cmd, logfile);
    Outcome outcome;
    if (!process.start()) {
      outcome.error = process.last_error();
      return outcome;
    }
    process.wait_until_finished();
    outcome.started = true;
    outcome.exit_code = process.get_exitcode();
    return outcome;
  }

  std::pair<bool, std::string> unix_running_processes() override {
    return Process::get_unix_running_processes();
  }

  std::vector<std::string> win_running_processes() override {
    return Process::get_win_running_processes(platform::machine());
  }
};

}  // namespace

std::unique_ptr<ListingCommands> make_listing_commands() {
  return std::make_unique<ProcessListingCommands>();
}

}  // namespace velmor
