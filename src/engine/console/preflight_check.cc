/*
 * Runs the checks of a command-line installation in turn and reports each as a PASS, FAIL or SKIP
 * line. run_preflight_check feeds a Report, which prints and counts the lines, tells the observer
 * and yields the exit status. Three flags steer the later steps: whether the connection stood, the
 * catalogue was loaded and a selection was built. Unusable options or installer files end the run
 * early, with the remaining names still listed as skipped. Standard output is muted meanwhile, so
 * the lines travel through the buffer saved beforehand.
 */
#include "engine/console/preflight_check.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/cmdline/option_validation.h"
#include "engine/cmdline/service_pack_probe.h"
#include "engine/console/command_line_installer.h"
#include "engine/console/resume_journal.h"
#include "engine/core/formatting.h"
#include "engine/platform/directory_probe.h"
#include "engine/uninstall/uninstaller_wrapper.h"
#include "engine/web/web_installer.h"

namespace velmor {

namespace {

// Every text on one line, without the "Error: " the run would print before it.
std::string one_line(std::string text) {
  if (text.rfind("Error: ", 0) == 0) text.erase(0, 7);
  std::string line;
  bool blank = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      // Breaks in a row leave one pending blank, added only if the next character is not itself a
      // blank: "a\r\n\r\nb" and "a\n b" both become "a b". Breaks before the first text leave
      // nothing.
      blank = !line.empty();
      continue;
    }
    if (blank && c != ' ') line += ' ';
    blank = false;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Prints results as they arrive and keeps the counts behind the closing line. The stream and the
// observer are borrowed and must outlive it; the observer may be null.
class Report {
 public:
  Report(std::ostream& out, RunObserver* observer) : out_(out), observer_(observer) {}

  void pass(const std::string& name, const std::string& note = "") { add({name, CheckOutcome::pass, note, ""}); }
  void fail(const std::string& name, const std::string& error, const std::string& fix) {
    add({name, CheckOutcome::fail, error, fix});
  }
  void skip(const std::string& name, const std::string& reason) { add({name, CheckOutcome::skip, reason, ""}); }
  // PASS when the installer's own check passed, else FAIL with its message and `fix`.
  void source_check(const std::string& name, const SourceCheckResult& result, const std::string& fix) {
    if (result.ok)
      pass(name);
    else
      fail(name, result.message, fix);
  }
  // Skips every check of `names` for one reason.
  void skip_all(const std::vector<std::string>& names, const std::string& reason) {
    for (const std::string& name : names) skip(name, reason);
  }

  // Skipped checks count towards the total but not as failures. Bad options, for example, give one
  // FAIL and ten SKIP lines, so the closing line says "1 of 11 checks failed" and the status is 1.
  int finish() {
    if (failed_ == 0)
      out_ << "CHECK PASSED\n";
    else
      out_ << "CHECK FAILED: " << failed_ << " of " << count_ << " checks failed\n";
    out_.flush();
    return failed_ == 0 ? 0 : 1;
  }

 private:
  // Each result passes through here, which keeps the counts, the printed lines and the observer
  // calls in step. The observer gets the message already flattened but the fix as it was given.
  // The flush shows a line before the next, perhaps slow, check begins.
  void add(CheckLine line) {
    line.message = one_line(line.message);
    ++count_;
    if (line.outcome == CheckOutcome::fail) ++failed_;
    out_ << format_check_line(line) << '\n' << std::flush;
    if (observer_ != nullptr) observer_->check_done(line);
  }

  std::ostream& out_;
  RunObserver* observer_;
  int count_ = 0;
  int failed_ = 0;
};

// Pointers to literals are initialised before any dynamic initialisation, so the vectors below can
// be built from them.
const char* const OPTIONS = "options";
const char* const INSTALLER_FILES = "installer files";
const char* const CONNECTION = "connection";
const char* const CATALOGUE = "catalogue";
const char* const SELECTION = "selection";
const char* const SOURCE = "source";
const char* const DEPENDENCIES = "dependencies";
const char* const EXISTING = "existing installation";
const char* const TARGET_PATH = "target path";
const char* const DIRECTORIES = "directories";
const char* const DISK_SPACE = "disk space";

// The checks that need the installer's own files and the catalogue.
const std::vector<std::string> AFTER_FILES = {CONNECTION, CATALOGUE, SELECTION, SOURCE, DEPENDENCIES,
                                              EXISTING,   TARGET_PATH, DIRECTORIES, DISK_SPACE};
// Skipped together when no selection could be built. Target path, directories and disk space are
// left out because run_preflight_check decides on each of them separately.
const std::vector<std::string> NEED_SELECTION = {SOURCE, DEPENDENCIES, EXISTING};

std::string join_titles(const std::vector<std::string>& titles) {
  std::string text;
  for (const std::string& title : titles) text += (text.empty() ? "" : ", ") + title;
  return text;
}

// Reports a single line on what the target already holds. Products found there fail the check only
// when some would have to be uninstalled first and --force is not given. The target directory must
// have a value unless the run only downloads.
void check_existing_installation(CommandLineInstaller& installer, const std::vector<std::string>& list,
                                 Report& report) {
  Options& options = installer.options;
  if (options.download_only) return report.skip(EXISTING, "only downloading: nothing is installed");
  if (installer.service_pack())
    return report.skip(EXISTING, "a service pack asks which installed products to patch when it runs");
  ResumeJournal journal(installer.context(), *options.target_dir, options.platform, options.version, options.build);
  journal.load();
  // Asked before looking for installed products, since the half-made installation of a stopped run
  // would otherwise be taken for an earlier one.
  if (journal.found())
    return report.pass(EXISTING, "a stopped run of this release is finished where it ended");

  UninstallerWrapper wrapper(options, *options.target_dir, installer.logger, nullptr, FrontEnd::command_line,
                             &installer, UninstallHost{installer.context(), nullptr, nullptr});
  const std::vector<std::string> existing = wrapper.get_existing_install_product();
  if (existing.empty()) return report.pass(EXISTING);
  // The products the run's automatic uninstall would take away first.
  const std::optional<std::vector<std::string>> kept_uninstall = options.uninstall;
  options.uninstall = list;
  const std::vector<std::string> keys = wrapper.get_uninstall_product_list(existing);
  options.uninstall = kept_uninstall;
  // Without products to uninstall, the titles are those of everything found, for the note about
  // adding to it; otherwise they are those of the products that would go.
  const std::string titles = join_titles(wrapper.get_product_title_list(keys.empty() ? existing : keys));
  if (keys.empty()) return report.pass(EXISTING, "the products are added to the installation of " + titles);
  if (options.force) return report.pass(EXISTING, "--force uninstalls " + titles + " first");
  report.fail(EXISTING, "'" + *options.target_dir + "' holds an installation of " + titles +
                            "; the run would stop to ask whether to uninstall it",
              "add --force to uninstall it first, or choose another --target");
}

// Stops at the first directory with a problem, so there is one line however many are bad. The
// target counts unless the run only downloads, the temporary directory only for a network
// installation that names one. With neither, the list is empty and the check passes.
void check_directories(const CommandLineInstaller& installer, Report& report) {
  const Options& options = installer.options;
  std::vector<std::string> dirs;
  if (!options.download_only) dirs.push_back(*options.target_dir);
  if (installer.network_install() && options.temp_dir) dirs.push_back(*options.temp_dir);
  for (const std::string& dir : dirs) {
    if (std::optional<std::string> problem = platform::directory_write_problem(installer.files().host_path(dir)))
      return report.fail(DIRECTORIES, *problem,
                         "choose a directory this user may write to, or create it for this user first");
  }
  report.pass(DIRECTORIES);
}

// Sends what the downloader and the catalogue parser print straight to the
// standard output (fetch notices, retry messages) nowhere while the checks run,
// so that the check lines are the only output.
class SilencedConsole {
 public:
  SilencedConsole() : saved_(std::cout.rdbuf(&sink_)) {}
  // The old buffer goes back before the members are destroyed; otherwise std::cout would be left
  // pointing at a dead sink.
  ~SilencedConsole() { std::cout.rdbuf(saved_); }
  // A copy's destructor would give std::cout its buffer back while the first object is still meant
  // to silence it.
  SilencedConsole(const SilencedConsole&) = delete;
  SilencedConsole& operator=(const SilencedConsole&) = delete;

  std::streambuf* saved() const { return saved_; }

 private:
  struct Sink : std::streambuf {
    // Drops the character but reports success, because an eof result would put std::cout into a
    // failed state. For the same reason an eof argument is turned into some other value.
    int overflow(int c) override { return c == traits_type::eof() ? traits_type::not_eof(c) : c; }
  };
  // Must stay declared before saved_: members are constructed in this order, and the initialiser
  // of saved_ already installs the sink in std::cout.
  Sink sink_;
  std::streambuf* saved_;
};

}  // namespace

// Flattens the texts itself, so it can also be given a line that did not pass through Report. A
// failed "options" with message "Error: bad\nvalue" and fix "x" becomes "FAIL options: bad value
// -- fix: x".
std::string format_check_line(const CheckLine& line) {
  const std::string message = one_line(line.message);
  switch (line.outcome) {
    case CheckOutcome::pass:
      return "PASS " + line.name + (message.empty() ? "" : ": " + message);
    case CheckOutcome::fail:
      return "FAIL " + line.name + ": " + message + " -- fix: " + one_line(line.fix);
    case CheckOutcome::skip:
      return "SKIP " + line.name + ": " + message;
  }
  return {};
}

int run_preflight_check(Options& options, std::ostream& out, RunObserver* observer, InstallerHost host) {
  SilencedConsole silenced;
  // If `out` is std::cout, its rdbuf() is the sink by now, so the saved buffer has to be used;
  // another stream keeps its own. This only works after `silenced` has been constructed.
  std::ostream lines(&out == &std::cout ? silenced.saved() : out.rdbuf());
  Report report(lines, observer);
  // What the installer objects would print goes nowhere: the check lines say it.
  std::ostream silent(nullptr);
  // A stream without a buffer is in a bad state from the start and drops what is written to it.
  // `host` is a copy, so the caller's terminal setting is untouched.
  host.terminal = &silent;

  // `uninstall` is tested for being given at all, so even an empty list is refused here.
  if (options.gui || options.dvd || options.standalone || options.inspect || options.uninstall) {
    report.fail(OPTIONS, "--check checks a command-line installation",
                "leave out --gui, --dvd, --standalone, --inspect and --uninstall, or --check");
    report.skip(INSTALLER_FILES, "the options are not usable");
    report.skip_all(AFTER_FILES, "the options are not usable");
    return report.finish();
  }
  const platform::Context& context = host.context.files ? host.context : platform::machine();
  if (std::optional<std::string> error = validate_options(options, context)) {
    report.fail(OPTIONS, *error, "correct the command line (see --help)");
    report.skip(INSTALLER_FILES, "the options are not usable");
    report.skip_all(AFTER_FILES, "the options are not usable");
    return report.finish();
  }
  try {
    probe_service_pack(options, host);
  } catch (const InstallationError& e) {
    // The downloader made for the probe reads the proxy host first.
    if (e.error().rfind("Invalid host", 0) == 0) {
      report.fail(OPTIONS, e.error(), "give --proxyhost as HOST:PORT with a port of two to five digits");
      report.skip(INSTALLER_FILES, "the options are not usable");
      report.skip_all(AFTER_FILES, "the options are not usable");
      return report.finish();
    }
    // Other failures of the probe are not put down to the command line: the options pass and the
    // installer's files fail.
    report.pass(OPTIONS);
    report.fail(INSTALLER_FILES, e.error(),
                "install the installer again: lumetra_dl and release.xml belong beside velmor_installer_cmd");
    report.skip_all(AFTER_FILES, "the installer's own files are missing");
    return report.finish();
  }
  report.pass(OPTIONS);
  // This was off in the test at the top, so if it is on now it was set since then.
  if (options.gui) {
    // A service-pack build turns a stand-alone run into a wizard run.
    report.fail(INSTALLER_FILES, "this build runs as a wizard", "run it without --check");
    report.skip_all(AFTER_FILES, "the run is a wizard run");
    return report.finish();
  }
  report.pass(INSTALLER_FILES);

  // As many attempts at the connection and the catalogue as the run makes, but
  // a check should answer in seconds: the waits between them are cut to one second.
  InstallerHost quick = host;
  // Fills what the caller left out of the context, so that there is a sleep function to wrap
  // below.
  if (!quick.context.files) quick.context = platform::native_context();
  if (!quick.context.sleep) quick.context.sleep = platform::machine().sleep;
  // The capture holds a copy of the former function; calling quick.context.sleep inside would call
  // this lambda again without end. A wait of 5000 ms becomes 1000 ms, while one of 200 ms stays as
  // it is.
  quick.context.sleep = [sleep = quick.context.sleep](std::chrono::milliseconds wait) {
    sleep(std::min<std::chrono::milliseconds>(wait, std::chrono::seconds(1)));
  };
  // An empty stream is at its end on the first read, so nothing read from it can wait for the
  // user. It is declared before the installer and therefore outlives it.
  std::istringstream no_answers;
  CommandLineInstaller installer(options, quick, no_answers);
  installer.catch_interrupt = false;

  // Stays true for a local installation, which has no connection to test, so that its catalogue is
  // still loaded.
  bool connected = true;
  if (installer.network_install()) {
    try {
      const auto [ok, reason] = WebInstaller(options, quick).check_connection();
      connected = ok;
      if (ok)
        report.pass(CONNECTION);
      else
        report.fail(CONNECTION, reason,
                    "check the network, and the proxy settings (--proxyhost, --username, --password and the "
                    "proxy type) if a proxy is in the way");
    } catch (const InstallationError& e) {
      connected = false;
      report.fail(CONNECTION, e.error(), "correct the proxy settings");
    }
  } else {
    report.skip(CONNECTION, "a local installation needs no connection");
  }

  bool catalogue = false;
  if (!connected) {
    report.skip(CATALOGUE, "the connection test failed");
  } else {
    try {
      installer.prepare();
      catalogue = true;
      report.pass(CATALOGUE);
    } catch (const InstallationError& e) {
      report.fail(CATALOGUE, e.error(),
                  installer.network_install()
                      ? "check that the release's server offers the catalogue of this release"
                      : "install the installer again: its catalogue belongs beside velmor_installer_cmd");
    }
  }
  // Set only after both selection steps succeed. `list` may already be filled when the second one
  // throws, so this flag, not the list, tells whether there is a usable selection.
  bool selected = false;
  std::vector<std::string> list;
  if (!catalogue) {
    report.skip(SELECTION, "there is no catalogue");
  } else try {
    list = installer.select_products();
    // Emptied first, so that no earlier entries mix with the selection built next.
    options.install_dict.clear();
    installer.build_install_selection(list);
    selected = true;
    report.pass(SELECTION);
  } catch (const InstallationError& e) {
    report.fail(SELECTION, e.error(),
                "name products of the catalogue with --install (or use --all), and only families the device "
                "product offers with --families");
  }

  // The earliest cause is the one reported: a missing catalogue also means no selection, but only
  // the catalogue is named.
  if (!catalogue) {
    report.skip_all(NEED_SELECTION, "there is no catalogue");
  } else if (!selected) {
    report.skip_all(NEED_SELECTION, "there is no valid product selection");
  } else {
    if (!installer.network_install()) {
      report.source_check(SOURCE, installer.check_sources(),
                          "copy the complete release into --source, or install over the network with --net");
    } else {
      report.skip(SOURCE, "a network installation downloads the installation files");
    }
    if (options.download_only) {
      report.skip(DEPENDENCIES, "only downloading: nothing is installed");
    } else {
      report.source_check(DEPENDENCIES, installer.check_dependencies(),
                          "install the main product together with its dependent products, or into a target that has it");
    }
    check_existing_installation(installer, list, report);
  }

  // This check and the directory check ignore `catalogue` and `selected`, so a bad target shows up
  // in the same run as a failed connection or catalogue.
  if (options.download_only) {
    report.skip(TARGET_PATH, "only downloading: there is no target");
  } else if (std::optional<std::string> problem = installer.target_path_problem()) {
    report.fail(TARGET_PATH, *problem, "give --target an absolute path the installer accepts");
  } else {
    report.pass(TARGET_PATH);
  }

  check_directories(installer, report);

  // The order of the cases picks the reason printed: a check that would not take place anyway says
  // so, even if the catalogue is missing too. The search for a shortage is reached only with a
  // valid selection.
  if (options.no_space_check) {
    report.skip(DISK_SPACE, "the disk space check is switched off");
  } else if (installer.service_pack()) {
    report.skip(DISK_SPACE, "a service pack has no disk space check");
  } else if (!selected) {
    report.skip(DISK_SPACE, catalogue ? "there is no valid product selection" : "there is no catalogue");
  } else if (std::optional<DiskSpaceShortage> shortage = installer.find_disk_space_shortage()) {
    report.fail(DISK_SPACE, shortage->message(),
                "free disk space there, or choose another --target or --temp");
  } else {
    report.pass(DISK_SPACE);
  }
  return report.finish();
}

}  // namespace velmor
