/*
 * Runs the DSP tool's set-up against the chosen MATLAB and records each command and its output in
 * a log. Both entry points return true at once when no MATLAB was chosen, and refuse to run
 * anything when the log cannot be opened. After that a failure does not end the run: it is
 * collected in a flag, the remaining steps still take place, and finish closes the log and shows
 * one message. Windows commands are single strings, so their paths are quoted and checked for
 * quotes; Linux commands are argument lists.
 */
#include "engine/sylvar/sylvar_setup_run.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/files/file_utils.h"
#include "engine/files/product_locations.h"
#include "engine/platform/appending_file.h"
#include "engine/platform/permissions.h"
#include "engine/platform/run_capture.h"
#include "engine/sylvar/startup_script.h"

namespace velmor {
namespace {

constexpr const char* SETUP_HEADER = "* Setup MATLAB path for Sylvar\n";
constexpr const char* SHORTCUT_FOLDER = "Sylvar";
constexpr const char* CLASS_PATH_SCRIPT = "setupMatlabClassPath.bat";
constexpr const char* LINUX_SETUP_SCRIPT = "sylvar.sh";
// The closing exit makes MATLAB quit after the set-up instead of staying at its prompt.
constexpr const char* LINUX_SETUP_STATEMENT = "setupSylvarPath('install',false);exit";
// Compared with the start of a line only, so the list of directories that follows it may be
// anything.
constexpr const char* HARMLESS_ERROR_PREFIX = "which: no shopt";
// MATLAB may take long to start and set the path up, but a hung one must not
// keep the wizard waiting for ever.
constexpr std::chrono::hours SETUP_TIME_LIMIT{1};

// The set-up log, opened for appending. When it cannot be opened nothing is run:
// the log is where the failure message sends the user.
class SetupLog {
 public:
  // A failed opening throws nothing here: file_ stays null and the caller has to ask is_open
  // before it runs a command. The path is kept as it was given, for messages, while the file is
  // opened under its host path.
  SetupLog(const platform::Context& context, const std::string& path) : path_(path) {
    int error_number = 0;
    file_ = platform::AppendingFile::open(context.files->host_path(path), error_number);
  }
  ~SetupLog() { close(); }

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // Writes `text`, ending it with a line end when it has none.
  void line(const std::string& text) {
    if (!file_) return;
    file_->write(text);
    // The test for an empty text comes first because back() needs at least one character. An empty
    // text therefore writes a blank line, and "a\n" gets no second line end.
    if (text.empty() || text.back() != '\n') file_->write("\n");
  }
  // Writes what a program printed, when it printed anything.
  void output(const std::string& text) {
    if (!text.empty()) line(text);
  }
  void close() {
    if (file_) file_->close();
    // Dropping the file makes a second close do nothing, which the destructor relies on after
    // finish, and turns later calls of line into no-ops.
    file_.reset();
  }

 private:
  std::string path_;
  std::unique_ptr<platform::AppendingFile> file_;
};

std::string setup_log_path(const Options& options) {
  return join_install_path(options.platform, options.target_dir.value_or(""), SYLVAR_SETUP_LOG);
}

// For the case in which nothing has run yet: the message names the path the log would have had,
// and the result is false so that the caller can return it directly.
bool fail_without_log(SylvarSetupEnvironment& env, const std::string& log_path) {
  show_message(env.ui, "sylvar_setup_failed", {log_path});
  return false;
}

// The log is closed before the message sends the user to it. The verdict is passed through
// unchanged, so an entry point can end with this call.
bool finish(SylvarSetupEnvironment& env, SetupLog& log, bool passed) {
  log.close();
  if (!passed) show_message(env.ui, "sylvar_setup_failed", {log.path()});
  return passed;
}

// A Windows path put between double quotes on a command line: a quote inside it
// would end the argument early and let the rest of the path become arguments of
// their own, so such a path is refused.
bool quotable(const std::string& path) { return path.find('"') == std::string::npos; }
// Nothing is escaped here, so a command built with it may be run only after quotable has accepted
// the paths in it. Text meant just for the log needs no such check.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// A text as a MATLAB character literal: quotes inside are doubled.
std::string matlab_literal(const std::string& text) {
  // For example, the directory /home/o'neil becomes '/home/o''neil', which MATLAB reads back as
  // the original text.
  std::string literal = "'";
  for (const char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

// Runs a Windows command line (no command interpreter) and logs it and what it
// printed. The download-and-install page fails on a non-zero exit status and logs
// the error output as it is; the install page fails on any error output, logged
// after "Error : ".
bool run_windows_command(SylvarSetupEnvironment& env, SetupLog& log, const std::string& command,
                         SetupFlavour flavour) {
  // Logged before the run, so the log names the command even when it cannot be started.
  log.line("Command : " + command);
  const platform::CapturedRun run = env.context.os->run_command_line(command);
  if (!run.started) {
    log.line("Error : " + run.error);
    return false;
  }
  log.output(run.out);
  // This flavour does not look at the exit status: error text fails the run even with status 0,
  // and a run without error text passes whatever its status.
  if (flavour == SetupFlavour::install_page) {
    if (run.err.empty()) return true;
    log.line("Error : " + run.err);
    return false;
  }
  bool passed = true;
  if (run.exit_code != 0) {
    log.line(fmt::format("Exit status : {}", run.exit_code));
    passed = false;
  }
  // Error output is recorded but leaves the verdict alone here, so a program that prints warnings
  // and exits with 0 passes.
  log.output(run.err);
  return passed;
}

// A filled selection has at least one installation, and class_path_dir is the directory of one of
// them. Shortcuts are made for each installation, but the class path is set for that single one.
struct WindowsSelection {
  MatlabInstallations installations;  // label -> MATLAB directory
  std::string class_path_dir;
};

// The chosen MATLAB installations; none when nothing was chosen.
std::optional<WindowsSelection> windows_selection(const MatlabDir& choice) {
  WindowsSelection selection;
  if (const auto* map = std::get_if<MatlabInstallations>(&choice)) {
    if (map->empty()) return std::nullopt;
    selection.installations = *map;
    selection.class_path_dir = map->begin()->second;  // the lowest release label
  } else {
    const std::string& dir = std::get<std::string>(choice);
    // An empty directory counts as no choice, just like an empty map, and the Windows set-up then
    // ends as passed without opening a log.
    if (dir.empty()) return std::nullopt;
    selection.installations[matlab_label_of(dir)] = dir;
    selection.class_path_dir = dir;
  }
  return selection;
}

// Handles the installations one after another; a problem with one is logged and remembered in the
// result, and the loop goes on to the next.
bool create_start_menu_shortcuts(Options& options, InstallSelectionEntry& entry,
                                 SylvarSetupEnvironment& env, SetupLog& log,
                                 const WindowsSelection& selection, const std::string& sylvar_dir) {
  const std::string& platform = options.platform;
  const std::string target_dir = options.target_dir.value_or("");
  const std::string launcher = join_install_path(platform, target_dir, "lumetra/sylvara/sylvar.bat");
  // With a program folder named Tools the shortcuts go to Tools/Sylvar; with none, or an empty
  // one, they go straight to Sylvar.
  const std::string folder_name = options.program_folder && !options.program_folder->empty()
                                      ? *options.program_folder + "/" + SHORTCUT_FOLDER
                                      : SHORTCUT_FOLDER;
  bool passed = true;
  // The list is refilled from the start, so a repeated set-up does not offer the same desktop
  // shortcut twice.
  entry.desktop_shortcut_link.clear();
  for (const auto& [label, matlab_dir] : selection.installations) {
    log.line("* Create shortcut of MATLAB " + label + " for Sylvar\n");
    const std::string matlab_exe = join_install_path(platform, matlab_dir, "bin/matlab.exe");
    const std::string arguments = " -m " + quoted(matlab_exe);
    if (!quotable(matlab_exe)) {
      log.line("Error : the MATLAB path " + matlab_exe + " holds a double quote");
      passed = false;
      // Skips the desktop entry at the end of the loop too, because it would carry the same
      // arguments.
      continue;
    }
    const auto programs = env.context.os->special_folder("AllUsersPrograms");
    if (!programs || programs->empty()) {
      log.line("Error : the Start menu programs folder is unknown");
      passed = false;
    } else {
      const std::string folder = join_install_path(platform, *programs, folder_name);
      const std::string link = join_install_path(platform, folder, "Start in Matlab " + label + ".lnk");
      // An empty error text means success. The folder has to exist before the shortcut is created
      // inside it.
      if (const std::string error = create_dir_error(env.context.files->host_path(folder)); !error.empty()) {
        log.line("Error : cannot create the folder " + folder + ": " + error);
        passed = false;
      } else if (!env.context.os->create_shortcut(link, launcher, arguments, sylvar_dir)) {
        log.line("Error : cannot create the shortcut " + link);
        passed = false;
      }
    }
    // The desktop shortcut is offered on the last page even when the Start menu
    // one could not be made.
    entry.desktop_shortcut_link.push_back(
        {fmt::sprintf("Sylvar %s (Matlab %s)", options.version, label), launcher, arguments, sylvar_dir});
  }
  return passed;
}

// The install page's run of MATLAB itself, which adds the DSP tool's paths.
std::string matlab_install_command(const Options& options, const std::string& matlab_dir) {
  const std::string& platform = options.platform;
  const std::string sylvara = join_install_path(platform, options.target_dir.value_or(""), "lumetra/sylvara");
  const std::string paths_added = join_install_path(platform, sylvara, "paths_added.txt");
  // Two levels of quoting are nested: the paths are MATLAB literals in single quotes, and the
  // whole statement list is put in double quotes as one argument of the command line. The change
  // of directory comes first so that MATLAB looks for the install function in that directory.
  const std::string statements = "cd(" + matlab_literal(sylvara) + "); vel_adv_sylvar_install " +
                                 matlab_literal(paths_added) + "; exit";
  // With -wait the launcher does not return until MATLAB has ended, so the captured result covers
  // the whole session.
  return quoted(join_install_path(platform, matlab_dir, "bin/matlab.exe")) + " -nosplash -minimize -wait -r " +
         quoted(statements);
}

// Whether the set-up script's error output is only the harmless complaint of
// shells without "shopt".
bool error_output_is_harmless(const std::string& err) {
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    if (end == std::string::npos) end = err.size();
    std::string_view line(err.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are passed over, and a single other line is enough to make the output count as
    // an error. Empty output is harmless.
    if (!line.empty() && !line.starts_with(HARMLESS_ERROR_PREFIX)) return false;
  }
  return true;
}

// Produces text for reading only; the program is started from the argument list. Just the last
// argument is quoted, since it is the MATLAB statement with its parentheses and semicolon.
std::string command_line_for_log(const std::vector<std::string>& argv) {
  std::string text;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) text += ' ';
    text += i + 1 == argv.size() ? quoted(argv[i]) : argv[i];
  }
  return text;
}

// Removes the DSP tool's block from the user's MATLAB start-up script. Problems
// are warnings: they do not fail the set-up.
void edit_startup_script(SylvarSetupEnvironment& env, SetupLog& log) {
  // Without a HOME, or without a start-up script below it, there is nothing to edit and nothing is
  // logged.
  const auto home = env.context.environment("HOME");
  if (!home || home->empty()) return;
  const std::string path = join_install_path("linux", *home, "matlab/startup.m");
  if (!env.context.files->exists(path)) return;
  // The edit works on the host path, while the messages below show the path as the user knows it.
  const StartupScriptResult result = remove_sylvar_block(env.context.files->host_path(path));
  switch (result.outcome) {
    case StartupScriptOutcome::block_removed:
      log.line("Removed the Sylvar block from " + path);
      break;
    case StartupScriptOutcome::no_block:
      break;
    // The file was left alone, and this is noted in the log without a message on the screen; the
    // two cases below do both.
    case StartupScriptOutcome::unterminated_block:
      log.line(result.detail);
      break;
    case StartupScriptOutcome::not_writable:
      log.line(result.detail);
      show_message(env.ui, "startup_script_not_writable", {path});
      break;
    case StartupScriptOutcome::edit_failed:
      log.line(result.detail);
      show_message(env.ui, "modify_startup_script_failed");
      break;
  }
}

}  // namespace

std::string matlab_label_of(const std::string& matlab_dir) {
  std::string path = matlab_dir;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    // Empty pieces are dropped, so leading, trailing and doubled slashes do not shift the
    // components.
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string label;
  // Stops before the last component because the label is taken from the one after it. Adding to i,
  // rather than subtracting from the size, keeps an empty list from wrapping around.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string lower = parts[i];
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The loop does not stop at a match, so the last one wins: C:\MATLAB\old\MATLAB\R2021b gives
    // "old" first and then R2021b.
    if (lower == "matlab") label = parts[i + 1];
  }
  return label;
}

bool run_sylvar_windows_setup(Options& options, InstallSelectionEntry& entry, SylvarSetupEnvironment& env,
                              SetupFlavour flavour) {
  if (!options.matlab_dir) return true;
  const auto selection = windows_selection(*options.matlab_dir);
  if (!selection) return true;

  const std::string& platform = options.platform;
  const std::string sylvar_dir = join_install_path(platform, options.target_dir.value_or(""), "lumetra/sylvar");
  SetupLog log(env.context, setup_log_path(options));
  if (!log.is_open()) return fail_without_log(env, log.path());
  log.line(SETUP_HEADER);

  bool passed = true;
  const std::string script = join_install_path(platform, sylvar_dir, CLASS_PATH_SCRIPT);
  // A missing script is not counted as a failure; the install page's run of MATLAB is skipped
  // along with it.
  if (env.context.files->exists(script)) {
    const std::string command = quoted(script) + " install " + quoted(selection->class_path_dir) + " " +
                                quoted(sylvar_dir);
    if (!quotable(script) || !quotable(selection->class_path_dir) || !quotable(sylvar_dir)) {
      log.line("Error : a path of the command holds a double quote: " + command);
      passed = false;
    } else {
      passed = run_windows_command(env, log, command, flavour);
      if (flavour == SetupFlavour::install_page) {
        const std::string matlab = matlab_install_command(options, selection->class_path_dir);
        if (!quotable(join_install_path(platform, selection->class_path_dir, "bin/matlab.exe"))) {
          log.line("Error : the MATLAB path holds a double quote: " + matlab);
          passed = false;
        } else {
          // The call stands to the left of && so that MATLAB runs even when the class-path script
          // has failed; the other order would skip it.
          passed = run_windows_command(env, log, matlab, flavour) && passed;
        }
      }
    }
  }

  // The Start-menu shortcuts are made whether or not the class path could be set.
  if (flavour == SetupFlavour::download_and_install_page)
    passed = create_start_menu_shortcuts(options, entry, env, log, *selection, sylvar_dir) && passed;
  return finish(env, log, passed);
}

bool run_sylvar_linux_setup(Options& options, SylvarSetupEnvironment& env, SetupFlavour flavour) {
  if (!options.matlab_dir) return true;
  std::string matlab_dir;
  if (const auto* dir = std::get_if<std::string>(&*options.matlab_dir)) {
    matlab_dir = *dir;
  } else if (const auto& map = std::get<MatlabInstallations>(*options.matlab_dir); !map.empty()) {
    // A map is accepted here as well, and its first entry supplies the directory. An empty map
    // leaves the text empty, which selects the bare command below.
    matlab_dir = map.begin()->second;
  }

  const std::string& platform = options.platform;
  const std::string target_dir = options.target_dir.value_or("");
  const std::string sylvar_dir = join_install_path(platform, target_dir, "lumetra/sylvar");
  SetupLog log(env.context, setup_log_path(options));
  if (!log.is_open()) return fail_without_log(env, log.path());
  log.line(SETUP_HEADER);

  bool passed = true;
  const std::string script = join_install_path(platform, sylvar_dir, LINUX_SETUP_SCRIPT);
  const std::string host_script = env.context.files->host_path(script);
  // A failed chmod is only logged. The script is still tried, and the outcome of that run decides
  // the verdict.
  if (env.context.files->exists(script) && !platform::is_executable_file(host_script) &&
      !chmod_plus_x(host_script))
    log.line("Error : cannot make " + script + " executable");

  if (env.context.files->exists(script)) {
    const std::string matlab = matlab_dir.empty() ? "matlab" : join_install_path(platform, matlab_dir, "matlab");
    const std::vector<std::string> argv{script, "-q", join_install_path(platform, target_dir, "lumetra"),
                                        "-m", matlab, "-nosplash", "-r", LINUX_SETUP_STATEMENT};
    log.line("Command : " + command_line_for_log(argv));
    std::vector<std::string> host_argv = argv;
    // Only the program itself is replaced by its host path; the log shows the list as it was
    // before.
    host_argv[0] = host_script;
    platform::CaptureLimits limits;
    limits.time_limit = SETUP_TIME_LIMIT;
    const platform::CapturedRun run = platform::run_and_capture(host_argv, {}, nullptr, limits);
    if (!run.started) {
      log.line("Error : " + run.error);
      passed = false;
    } else {
      log.output(run.out);
      // Checked before the exit status, because the status of a run that was stopped says nothing
      // about the set-up. What it printed until then is already in the log.
      if (run.timed_out) {
        log.line("Error : the set-up did not end in time and was stopped");
        passed = false;
      } else if (flavour == SetupFlavour::download_and_install_page && run.exit_code != 0) {
        log.line(fmt::format("Exit status : {}", run.exit_code));
        passed = false;
      }
      if (!run.err.empty()) {
        log.line(flavour == SetupFlavour::install_page ? "Error : " + run.err : run.err);
        // Applies to both flavours: even with exit status 0, a line of error output other than the
        // known complaint fails the set-up.
        if (!error_output_is_harmless(run.err)) passed = false;
      }
    }
  }

  // Done whether or not the script above passed or even existed, and its problems do not reach the
  // verdict.
  edit_startup_script(env, log);
  return finish(env, log, passed);
}

}  // namespace velmor
