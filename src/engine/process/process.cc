/*
 * Carries one command from text to finished child. start() takes the given words or splits the
 * command, hands them to the launcher picked in the constructor, and on success puts the child in
 * PROCS. The methods that wait or kill work through child_, return at once when there is none, and
 * use finish() to take it out of the registry. child_ itself is kept after that, so the process id
 * and exit status can still be read.
 */
#include "engine/process/process.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "engine/platform/run_capture.h"
#include "engine/platform/spawn.h"
#include "engine/process/command_tokenizer.h"
#include "engine/process/process_registry.h"

namespace velmor {
namespace {

std::string join_words(const std::vector<std::string>& words) {
  std::string text = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ", ";
    text += "'" + words[i] + "'";
  }
  return text + "]";
}

}  // namespace

Process::Process(std::string cmd, std::optional<std::string> logfile,
                 std::optional<std::string> cwd, const platform::Context& context,
                 std::ostream* debug_out)
    : cmd_(std::move(cmd)),
      logfile_(std::move(logfile)),
      cwd_(std::move(cwd)),
      environment_(context.environment),
      debug_out_(debug_out != nullptr ? debug_out : &std::cout),
      launcher_(&native_launcher()) {
  if (environment_("VINST_PROCESS") != std::optional<std::string>("qprocess")) return;
  alternative_launcher_ = qprocess_launcher();
  // launcher_ is a plain pointer into the object that alternative_launcher_ owns, so the two must
  // be set together.
  if (alternative_launcher_) {
    launcher_ = alternative_launcher_.get();
    debug_msg("Using QProcess for installation subprocesses");
  } else {
    // Only the wizard brings the Qt back-end; a command-line run keeps the native one.
    debug_msg("QProcess is not available in this program; using native subprocesses for installation subprocesses");
  }
}

Process::Process(Arguments arguments, std::optional<std::string> logfile, std::optional<std::string> cwd,
                 const platform::Context& context, std::ostream* debug_out)
    : Process(std::string(), std::move(logfile), std::move(cwd), context, debug_out) {
  // This text is for messages only, since start() passes argv_ on without splitting it again. The
  // words "/opt/my app/run" and "-q" read as "/opt/my app/run" -q, with quotes around the first
  // alone.
  for (const std::string& word : arguments.argv) cmd_ += (cmd_.empty() ? "" : " ") + quote_command_word(word);
  argv_ = std::move(arguments.argv);
}

Process::~Process() {
  if (!child_) return;
  // Leaves the registry before the release, so a new kill-all snapshot no longer picks up a child
  // that is being killed and reaped here. After an earlier finish() the removal finds nothing and
  // does no harm.
  PROCS.remove(child_.get());
  child_->release();
}

void Process::debug_msg(std::string_view msg) const {
  if (!environment_switch(environment_, "VINST_DEBUG")) return;
  *debug_out_ << msg << '\n';
  debug_out_->flush();
}

bool Process::start() {
  TokenizedCommand command;
  if (argv_) command.argv = *argv_;
  else command = tokenize_command(cmd_);
  // An unmatched quote does not stop the launch. The text is kept aside and shows up only if the
  // launch then fails.
  std::string error_head = command.unmatched_quote ? std::string(UNMATCHED_QUOTE_TEXT) : "";
  debug_msg("command array: " + join_words(command.argv));

  platform::SpawnRequest request;
  request.argv = command.argv;
  request.output_file = logfile_;
  request.working_dir = cwd_.value_or("");
  LaunchedChild launched = launcher_->launch(request);
  if (!launched.output_problem.empty())
    debug_msg(launched.output_problem + "; the output of the process is not kept");
  if (!launched.child) {
    launch_failure_ = launched.error;
    debug_msg(launched.error);
    last_error_ = launched.error_head + error_head + "The process could not be started.\n" + "command: " + cmd_ + "\n";
    return false;
  }
  child_ = std::move(launched.child);
  PROCS.add(child_);
  return true;
}

void Process::finish() {
  if (child_) PROCS.remove(child_.get());
}

void Process::wait_until_finished() {
  if (!child_) return;
  child_->wait();
  debug_msg("process " + std::to_string(get_pid()) + " return code is " +
            std::to_string(get_exitcode()));
  finish();
}

TimedRunResult Process::run_until_timeout(std::chrono::milliseconds timeout, BusyNotice* notice) {
  TimedRunResult result;
  if (!child_) return {false, last_error_};
  const auto start = std::chrono::steady_clock::now();
  // Short programs (the registration tool) end within milliseconds: the wait
  // starts short and doubles up to the poll interval, so they do not each cost a
  // whole interval.
  std::chrono::milliseconds pause{1};
  // With the default interval of 100 ms the pauses run 1, 2, 4 and so on up to 64, then stay at
  // 100.
  while (child_->is_running()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (notice != nullptr)
      notice->elapsed(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
    if (elapsed >= timeout) {
      kill();
      result = {false, std::string(PROCESS_TIMEOUT_ERROR)};
      break;
    }
    // Elapsed time is rounded down to whole milliseconds and is below the time-out here, so this
    // is at least 1 ms. With 50 ms left, a pause of 100 is cut to 50, which keeps the time-out
    // from being overshot by a whole interval.
    const auto remaining = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    std::this_thread::sleep_for(std::min({pause, poll_interval_, remaining}));
    pause = std::min(pause * 2, poll_interval_);
  }
  finish();
  // The check of result.ok keeps the time-out text: a killed child also has a non-zero status,
  // which would otherwise replace the message with an empty one.
  if (get_exitcode() != 0 && result.ok) result = {false, ""};
  return result;
}

bool Process::is_running() const { return child_ && child_->is_running(); }

int Process::get_pid() const { return child_ ? child_->pid() : 0; }

bool Process::kill() {
  // With no child there is nothing left running, which counts as success.
  if (!child_) return true;
  const bool ended = child_->kill(KILL_GRACE);
  if (!ended) {
    // Still registered, so a later kill-all tries again.
    debug_msg("could not terminate " + std::to_string(get_pid()));
    return false;
  }
  finish();
  return true;
}

int Process::get_exitcode() const {
  if (!child_) return 0;
  return child_->exit_code().value_or(0);
}

void Process::kill_children_processes() {
  // The snapshot shares ownership, so a child stays valid even if its Process is destroyed
  // meanwhile. It also leaves the registry unlocked, which remove() below needs in order to take
  // the same mutex.
  for (const auto& child : PROCS.snapshot()) {
    if (!child->is_running()) continue;
    // A child that outlives the grace time stays registered, so another call can try it again.
    if (child->kill(KILL_GRACE)) PROCS.remove(child.get());
  }
}

void Process::remove_process(int pid) { PROCS.remove_pid(pid); }

std::vector<std::string> Process::get_win_running_processes(const platform::Context& context) {
  std::vector<std::string> names;
  if (context.platform_word() != "windows") return names;
  for (const platform::RunningProgram& program : context.os->running_programs()) names.push_back(program.name);
  return names;
}

std::pair<bool, std::string> Process::get_unix_running_processes() {
  const std::string ps = std::filesystem::exists("/bin/ps") ? "/bin/ps" : "ps";
  const platform::CapturedRun run = platform::run_and_capture({ps, "-ef"});
  if (!run.started) return {false, run.error};
  // Anything on standard error makes the call fail, even if a listing was written too.
  if (!run.err.empty()) return {false, run.err};
  return {true, run.out};
}

}  // namespace velmor
