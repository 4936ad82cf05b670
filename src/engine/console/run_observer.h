#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/transfer/download_watcher.h"

namespace velmor {

struct Options;

// The outcome of one preflight check.
enum class CheckOutcome { pass, fail, skip };

// One line of the preflight check: its stable name, its outcome, the
// installer's own text (a note for a pass, the error for a failure, the reason
// for a skip) and, for a failure, the fix in words.
struct CheckLine {
  std::string name;
  CheckOutcome outcome = CheckOutcome::pass;
  std::string message;
  std::string fix;
};

// The step of a command-line run an event belongs to.
enum class RunPhase { prepare, download, install, finish };
const char* phase_name(RunPhase phase);

// How a product or package of the run ended.
enum class StepResult { ok, failed, skipped };

// Hears every event of a command-line run, from the one place in the flow that
// makes it (the downloads through DownloadWatcher). A front-end that reports
// progress for programs implements it; every call does nothing by default.
class RunObserver : public DownloadWatcher {
 public:
  virtual void run_started(const Options& /*options*/) {}
  virtual void phase_started(RunPhase /*phase*/) {}
  virtual void check_done(const CheckLine& /*line*/) {}
  // A product's installation begins, or is skipped (installed by an earlier,
  // stopped run of the same installation).
  virtual void product_install_started(const std::string& /*product*/, const std::string& /*title*/) {}
  virtual void package_install_started(const std::string& /*product*/, const std::string& /*package*/) {}
  virtual void package_install_finished(const std::string& /*product*/, const std::string& /*package*/,
                                        StepResult /*result*/, const std::string& /*message*/) {}
  virtual void product_install_finished(const std::string& /*product*/, StepResult /*result*/,
                                        const std::string& /*message*/) {}
  // A signal ends the run with `exit_status` (128 plus its number); called from
  // the thread that handles the signal, just before the program ends. Nothing
  // else is heard after it.
  virtual void run_stopped(int /*exit_status*/, const std::string& /*reason*/) {}
};

}  // namespace velmor
