/*
 * Runs the runtime library's installer from the product directory and turns its exit status into
 * log lines, front-end messages and a bool. The work is split over two interfaces: the child
 * starts, polls and waits for the program, while the front-end shows the notice and passes the
 * time. The busy notice opens before the first check and is closed on each path before the
 * function returns.
 */
#include "engine/finishing/travik_prereq_libs.h"

#include <optional>

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/files/temp_storage_path.h"
#include "engine/install/prerequisite_install.h"
#include "engine/process/process.h"

namespace velmor {
namespace {

// Adapts Process to the child interface. It keeps its own copy of the context because the Process
// is only built in start().
class ProcessPrereqChild : public PrereqChild {
 public:
  explicit ProcessPrereqChild(platform::Context context) : context_(std::move(context)) {}

  bool start(const std::string& command, const std::string& working_dir) override {
    // Each start builds a new Process and drops the previous one. No environment override is given
    // (nullopt).
    process_ = std::make_unique<Process>(command, std::nullopt, working_dir, context_);
    return process_->start();
  }
  // Before the first start() there is no process, which reads as not running.
  bool is_running() override { return process_ && process_->is_running(); }
  // Requires an earlier start(), because process_ is null until then.
  int wait() override {
    process_->wait_until_finished();
    return process_->get_exitcode();
  }

 private:
  platform::Context context_;
  std::unique_ptr<Process> process_;
};

}  // namespace

std::unique_ptr<PrereqChild> make_process_prereq_child(const platform::Context& context) {
  return std::make_unique<ProcessPrereqChild>(context);
}

bool install_travik_prereq_libs(const Options& options, ConsoleLogger& logger, LogFile* log,
                                const std::string& product_key, const std::string& title,
                                const platform::Context& context, PrereqChild& child, PrereqFrontEnd& front_end) {
  // A missing target directory is treated as an empty path.
  const std::string dir = join_install_path(options.platform, options.target_dir.value_or(""), product_key);
  const std::string library = join_install_path(options.platform, dir, TRAVIK_PREREQ_LIBRARY);
  const std::string command = library + " /q:a";
  const auto info = [&](const std::string& text) { logger.info(text, Header::no, log); };

  info(format_message_text(">>> Executing %s", {command}));
  front_end.show_busy(TRAVIK_PREREQ_BUSY_TEXT);
  // Checked before starting so that a missing file gets its own message instead of a general start
  // failure.
  if (!context.files->exists(library)) {
    front_end.message("install_prerequisite_package_failed",
                      {TRAVIK_PREREQ_LIBRARY, "Executable does not exist", title, command});
    info(format_message_text(">>> Executable '%s' does not exist", {library}));
    front_end.close_busy();
    return false;
  }
  if (!child.start(command, get_temp_storage_path(options, context))) {
    front_end.message("install_prerequisite_package_failed",
                      {TRAVIK_PREREQ_LIBRARY, "Could not start executable", title, command});
    info(format_message_text(">>> Could not start '%s'", {command}));
    front_end.close_busy();
    return false;
  }
  int value = 0;
  // The value counts elapsed rounds, not real progress: a child that ends after three rounds
  // leaves it at 30, and ten rounds bring it to 100. A child still running then is left to the
  // blocking wait below.
  for (int step = 0; step < 10 && child.is_running(); ++step) {
    front_end.wait_a_second();
    value += 10;
    front_end.set_busy_value(value);
  }
  // Needed even when the loop saw the child end, since this call supplies the exit status.
  const int status = child.wait();
  front_end.close_busy();

  if (status == 0) {
    info(">>> Succeeded with status " + std::to_string(status));
    return true;
  }
  // A non-zero status is not yet a failure: redistributable_status decides. A success with a text
  // is also shown to the user, and one without a text returns true with no message.
  info(">>> Non zero status returned: " + std::to_string(status));
  // The library installer's statuses read as those of the other runtime packages.
  const RedistributableStatus read = redistributable_status(status);
  if (!read.success) {
    front_end.message("install_prerequisite_package_failed", {TRAVIK_PREREQ_LIBRARY, read.text, title, command});
    return false;
  }
  if (!read.text.empty()) {
    front_end.message("install_prerequisite_package_completed", {TRAVIK_PREREQ_LIBRARY, read.text});
    info(">>> Succeeded with status " + std::to_string(status));
  }
  return true;
}

}  // namespace velmor
