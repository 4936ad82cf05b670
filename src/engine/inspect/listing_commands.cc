#include "engine/inspect/listing_commands.h"

#include <cstring>

#include "engine/platform/appending_file.h"
#include "engine/platform/run_capture.h"

namespace velmor {
namespace {

// Splits a listing command at blanks; the commands are fixed texts without quotes.
std::vector<std::string> words(const std::string& cmd) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < cmd.size()) {
    const size_t start = cmd.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    const size_t end = std::min(cmd.find(' ', start), cmd.size());
    out.push_back(cmd.substr(start, end - start));
    pos = end;
  }
  return out;
}

class NativeListingCommands : public ListingCommands {
 public:
  Outcome run_appending(const std::string& cmd, Shell shell, const std::string& logfile) override {
    Outcome outcome;
    if (shell == Shell::yes) {
      outcome.error = "No command interpreter is used on this system.";
      return outcome;
    }
    const auto run = platform::run_and_capture(words(cmd));
    if (!run.started) {
      outcome.error = run.error;
      return outcome;
    }
    outcome.started = true;
    outcome.exit_code = run.exit_code;
    int error = 0;
    if (auto file = platform::AppendingFile::open(logfile, error)) {
      file->write(run.out);
      file->write(run.err);
    }
    return outcome;
  }

  std::pair<bool, std::string> unix_running_processes() override {
    const auto run = platform::run_and_capture({"ps", "-ef"});
    if (!run.started) return {false, run.error};
    if (!run.err.empty()) return {false, run.err};
    return {true, run.out};
  }

  std::vector<std::string> win_running_processes() override { return {}; }
};

}  // namespace

std::unique_ptr<ListingCommands> make_listing_commands() {
  return std::make_unique<NativeListingCommands>();
}

}  // namespace velmor
