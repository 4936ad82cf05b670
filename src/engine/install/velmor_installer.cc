/*
 * Holds the shared state of an installer run and the steps around the product installations:
 * logging, catalogues, size totals, running commands, and the final copy and cleanup. The
 * constructor fills in the host services first, because the logger, the downloader and the file
 * access all draw on them. Catalogues are parsed on first use and kept. Failures while reading a
 * catalogue or running a command are thrown, whereas copy_installer and cleanup_temp_archive_dir
 * come after the real work and mostly just log what went wrong.
 */
#include "engine/install/velmor_installer.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "engine/catalogue/release_catalogue.h"
#include "engine/core/message_catalogue.h"
#include "engine/core/run_kind.h"
#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/remove_tree.h"
#include "engine/platform/tree_copy.h"
#include "engine/record/installation_record.h"
#include "engine/install/cleanup_batch.h"
#include "engine/install/command_words.h"
#include "engine/log/password_mask.h"
#include "engine/platform/executable_path.h"
#include "engine/platform/process_id.h"
#include "engine/platform/run_attached.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// Only gaps are filled: a service the host supplies is kept, and the machine's own is used for the
// rest. The executable directory comes from the host, then from the options, then from the running
// program.
InstallerHost completed(InstallerHost host, const Options& options) {
  const platform::Context& machine = platform::machine();
  platform::Context& context = host.context;
  if (!context.environment) context.environment = machine.environment;
  if (!context.seconds) context.seconds = machine.seconds;
  if (!context.sleep) context.sleep = machine.sleep;
  if (!context.today) context.today = machine.today;
  if (!context.files) context.files = machine.files;
  if (!context.os) context.os = machine.os;
  if (host.exe_dir.empty()) host.exe_dir = options.exe_dir.empty() ? platform::executable_dir() : options.exe_dir;
  if (host.executable_path.empty()) host.executable_path = platform::executable_path();
  if (host.terminal == nullptr) host.terminal = &std::cout;
  if (host.process_id == 0) host.process_id = platform::current_process_id();
  return host;
}

// A directory of that name does not count, and a path that cannot be examined gives false instead
// of an exception.
bool is_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The directory above `path`, in the platform's form.
std::string parent_of(const std::string& path, const std::string& platform) {
  return normalize_path(join_path(platform, path, ".."), platform);
}

// Paths compare without regard to case on Windows.
bool same_path(const std::string& a, const std::string& b, const std::string& platform) {
  return is_windows(platform) ? to_lower_ascii(a) == to_lower_ascii(b) : a == b;
}

// "/", "C:\", "C:", "\" or the share of a UNC path "\\server\share".
bool is_filesystem_root(const std::string& normalized, const std::string& platform) {
  // On Windows trailing backslashes are dropped first, so "C:\" is tested as "C:". For
  // "\\server\share" the rest "server\share" has a single backslash and counts as a root;
  // "\\server\share\dir" has a second one and does not.
  if (!is_windows(platform)) return normalized == "/";
  std::string_view p = normalized;
  while (p.size() > 1 && p.back() == '\\') p.remove_suffix(1);
  if (p == "\\" || p == "." || (p.size() == 2 && p[1] == ':')) return true;
  if (p.starts_with("\\\\")) {
    const auto rest = p.substr(2);
    const auto slash = rest.find('\\');
    return slash == std::string_view::npos || rest.find('\\', slash + 1) == std::string_view::npos;
  }
  return false;
}

// What an installer directory holds that is not the installer: the record of an
// installation it was started from (the new installation writes its own), and
// the files that writers of such a record or of the copy left half-made.
bool is_not_part_of_the_copy(const std::string& rel) {
  // The record is matched by its full relative path, so only the one at the top is left out.
  // Half-made files are matched by name at any depth: "sub/.x.new-12" is reduced to ".x.new-12",
  // which starts with a dot and contains ".new-".
  if (rel == INI_FILE) return true;
  const std::size_t slash = rel.rfind('/');
  const std::string_view name = std::string_view(rel).substr(slash == std::string::npos ? 0 : slash + 1);
  return name.starts_with('.') && name.find(".new-") != std::string_view::npos;
}

}  // namespace

// host_ has to be initialized before terminal and logger, since both are built from it. The
// directory and platform word are then written to the options, where the other methods read them.
VelmorInstaller::VelmorInstaller(Options& options_record, InstallerHost host)
    : host_(completed(std::move(host), options_record)),
      options(options_record),
      terminal(*host_.terminal),
      logger(options_record.debug, *host_.terminal, host_.context) {
  options.exe_dir = host_.exe_dir;
  options.platform = host_.context.platform_word();
  // Without the graphical interface curl is always used, so the downloader below exists then; with
  // it, only for NTLM proxies or when curl was asked for. The sleep function is captured by value,
  // so the callback does not depend on this object.
  if (!options.gui) options.use_curl = true;
  if (options.proxy_type_ntlm || options.use_curl)
    downloader = std::make_unique<CurlDownloader>(
        options, [sleep = host_.context.sleep](std::chrono::seconds delay) { sleep(delay); });
}

VelmorInstaller::~VelmorInstaller() = default;

// The password is masked once, before either output sees the text. The lock covers both writes, so
// texts logged from several threads do not mix and keep the same order on the terminal and in the
// log file.
void VelmorInstaller::log(const std::string& text) {
  const std::string masked = mask_proxy_password(text);
  std::lock_guard lock(log_mutex_);
  terminal << masked << '\n' << std::flush;
  if (logfile) ConsoleLogger::write_msg(masked, *logfile);
}

LogFunction VelmorInstaller::log_function() {
  // The returned function captures this, so it must not be called after the installer is
  // destroyed.
  return [this](const std::string& text) { log(text); };
}

void VelmorInstaller::parse_release_xml() {
  const std::string path = join_path(options.platform, options.exe_dir, RELEASE_XML_FILE);
  const std::string local = files().host_path(path);
  if (!is_file(local)) throw InstallationError("Cannot find " + path, log_function());
  try {
    // emplace destroys a parser held from before. If the new one throws, the holder stays empty,
    // and the next get_release_xml call parses again.
    release_xml.emplace(local, options.debug, terminal);
  } catch (const CatalogueError& e) {
    throw InstallationError(format_message_text("Could not parse %s: %s", {path, e.reason()}), log_function());
  }
}

const Parser& VelmorInstaller::get_release_xml() {
  if (!release_xml) parse_release_xml();
  return *release_xml;
}

std::string VelmorInstaller::get_release_info(const std::string& name) {
  return velmor::get_release_info(get_release_xml(), name);
}

void VelmorInstaller::parse_install_xml(const std::optional<std::string>& path) {
  const std::string file =
      path ? *path : join_path(options.platform, options.exe_dir, "velmor_installer_" + options.platform + ".xml");
  const std::string local = files().host_path(file);
  if (!is_file(local)) throw InstallationError("Cannot find Velmor Installer XML file " + file, log_function());
  try {
    install_xml.emplace(local, options.debug, terminal);
  } catch (const CatalogueError& e) {
    throw InstallationError(format_message_text("Could not parse %s: %s", {file, e.reason()}), log_function());
  }
}

// Passing a path parses again even when a catalogue is already held, and the new one replaces it
// for later calls without a path.
const Parser& VelmorInstaller::get_install_xml(const std::optional<std::string>& path) {
  if (!install_xml || path) parse_install_xml(path);
  return *install_xml;
}

// The total is 0 while no catalogue is set, and a selected product that the catalogue does not
// know adds nothing.
std::uint64_t VelmorInstaller::calculate_download_size() const {
  if (doc == nullptr) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : options.install_dict)
    if (auto product = doc->get_product_node(entry.product)) total += doc->download_size(product);
  return total;
}

std::uint64_t VelmorInstaller::calculate_install_size() const {
  if (doc == nullptr) return 0;
  std::uint64_t total = 0;
  for (const auto& entry : options.install_dict)
    if (auto product = doc->get_product_node(entry.product)) total += doc->install_size(product);
  return total;
}

// The two platforms treat the exit status differently: on Windows only a failed start throws,
// elsewhere a non-zero status does too. Windows runs command_line as it stands and ignores argv;
// elsewhere argv is what runs when given, and command_line then serves only for the log and the
// messages.
void VelmorInstaller::execute_command(const std::string& command_line, const std::vector<std::string>& argv) {
  logger.info(">> Calling: " + command_line, Header::no, logfile.get());
  if (is_windows(options.platform)) {
    const platform::CapturedRun run = os().run_command_line(command_line);
    if (!run.started) {
      logger.info(">> Unexpected windows error: " + run.error);
      throw InstallationFailure(
          format_message_text("Command '%s' failed with exception: %s", {command_line, run.error}), log_function());
    }
    logger.info(run.out, Header::no, logfile.get());
    // Product installers report a wanted restart (3010) and the like through
    // their exit code: it is logged, not treated as a failure.
    logger.info(">> Done; return status " + std::to_string(run.exit_code), Header::no, logfile.get());
    return;
  }

  // Splitting is needed only without argv. No value means an unclosed quote and an empty list
  // means a blank command, hence the two reasons below.
  const auto words = argv.empty() ? split_command_words(command_line) : std::optional(argv);
  if (!words || words->empty()) {
    throw InstallationFailure(
        format_message_text("Command '%s' failed with exception: %s",
                            {command_line, words ? "the command line is empty" : "a double quote is not closed"}),
        log_function());
  }
  // Nothing is captured from an attached run, so only its status reaches the log.
  const platform::AttachedRun run = platform::run_attached(*words);
  if (!run.started) {
    throw InstallationFailure(format_message_text("Command '%s' failed with exception: %s", {command_line, run.error}),
                              log_function());
  }
  logger.info(">> Done; return status " + std::to_string(run.exit_code), Header::no, logfile.get());
  if (run.exit_code != 0) {
    throw InstallationFailure(format_message_text("Command '%s' failed with return status '%s'",
                                                  {command_line, std::to_string(run.exit_code)}),
                              log_function());
  }
}

void VelmorInstaller::copy_installer() {
  const bool service_pack = options.is_service_pack && !options.is_service_pack->empty();
  // Only a finished installation gets a copy of the installer, and a service pack does not bring
  // one.
  if (!options.is_install_complete || service_pack) return;
  if (!options.target_dir) {
    log(">>> No target directory: the installer is not copied into the installation");
    return;
  }
  const std::string destination = join_path(options.platform, *options.target_dir, "installer");
  // When the installer already runs from <target>/installer, source and destination are the same
  // directory and there is nothing to copy. The shortcut part below is still reached.
  if (!same_path(normalize_path(destination, options.platform), normalize_path(options.exe_dir, options.platform),
                 options.platform)) {
    // Every installation makes the copy complete: a copy cut short by a kill or a
    // full disk is finished by the next run, a file that differs is replaced.
    const platform::TreeCopyOutcome outcome = platform::update_tree_copy(
        files().host_path(options.exe_dir), files().host_path(destination), is_not_part_of_the_copy);
    logger.debug(fmt::format("Installer copy in {}: {} files copied, {} already there", destination,
                             outcome.copied, outcome.unchanged),
                 Header::no, logfile.get());
    // The installation is complete at this point: a copy that fails part-way
    // (disk full) is worth a line in the log, not a failed run.
    for (const std::string& failure : outcome.failures)
      log(fmt::format(">>> Could not copy the installer to {}: {}", destination, failure));
  }

  // The shortcut of the installation that was there before is kept as it is.
  if (options.update_mode || !is_windows(options.platform) || is_standalone_devices(options) || options.skip_setup ||
      options.mock_install)
    return;
  const auto programs = os().special_folder("AllUsersPrograms");
  if (!programs || programs->empty()) {
    log(">>> No Start menu programs folder: the Modify Tavrel shortcut is not created");
    return;
  }
  if (!options.program_folder || options.program_folder->empty()) {
    log(">>> No program folder: the Modify Tavrel shortcut is not created");
    return;
  }
  const std::string folder = join_path(options.platform, *programs, *options.program_folder);
  // The error code keeps this call from throwing; what gets logged is the outcome of
  // create_shortcut.
  std::error_code ec;
  fs::create_directories(files().host_path(folder), ec);
  const std::string link = join_path(
      options.platform, folder, fmt::sprintf(WINDOWS_MODIFY_TAVREL_SHORTCUT_NAME, options.version) + ".lnk");
  const std::string target = join_path(options.platform, destination, "velmor_installer_gui.exe");
  if (!os().create_shortcut(link, target, " --gui --update", destination))
    log(">>> Could not create the Modify Tavrel shortcut " + link);
}

// Removes the directory the installer was extracted to, taken to be two levels above the
// executable directory: for /tmp/x/a/b that is /tmp/x. Since a whole tree is deleted, the result
// is checked against several refusals first, and each one is logged and ends the step.
void VelmorInstaller::cleanup_temp_archive_dir() {
  const std::string& platform = options.platform;
  std::string exe_dir = options.exe_dir;
  std::string program = host_.executable_path;
  if (!is_windows(platform)) {
    std::error_code ec;
    // Links are resolved in both the directory and the program path, so that the comparison below
    // sees the same spelling of one place. If resolving fails, the path is used as it was.
    const auto real = fs::weakly_canonical(exe_dir, ec);
    if (!ec) exe_dir = real.string();
    const auto real_program = fs::weakly_canonical(program, ec);
    if (!ec) program = real_program.string();
  }
  const std::string dir = parent_of(parent_of(exe_dir, platform), platform);

  // The directory is found by counting levels, so a program started from
  // elsewhere (or a link) would point the removal at whatever lies two levels up.
  std::string refusal;
  const std::string home_variable = is_windows(platform) ? "USERPROFILE" : "HOME";
  const auto home = host_.context.environment(home_variable);
  std::string home_dir = home ? normalize_path(*home, platform) : std::string();
  if (home && !is_windows(platform)) {
    std::error_code ec;
    const auto real = fs::weakly_canonical(*home, ec);
    if (!ec) home_dir = normalize_path(real.string(), platform);
  }
  // Three levels are taken off here because the program path includes the file name:
  // /tmp/x/a/b/setup leads to /tmp/x, which must equal dir.
  const std::string program_dir = parent_of(parent_of(parent_of(program, platform), platform), platform);
  if (is_filesystem_root(dir, platform)) {
    refusal = "it is the root of a file system";
  } else if (home && same_path(dir, home_dir, platform)) {
    refusal = "it is the user's home directory";
  } else if (program.empty() || !same_path(dir, program_dir, platform)) {
    refusal = "the running installer does not lie two levels below it";
  }
  if (!refusal.empty()) {
    log(fmt::format(">>> Not removing the extracted installer directory {}: {}", dir, refusal));
    return;
  }

  // Outside Windows the files of a running program can be unlinked, so the tree is removed
  // directly. A partial removal is only a debug line.
  if (!is_windows(platform)) {
    if (const int error = remove(dir); error != 0)
      logger.debug(fmt::format("Could not remove {} completely: {}", dir, std::strerror(error)), Header::no,
                   logfile.get());
    return;
  }

  // Windows does not let a running executable be deleted, so the removal is left to a batch file
  // that deletes the directory and then itself.
  const std::string batch_dir = batch_file_dir(host_.context.environment, parent_of(options.exe_dir, platform));
  const std::string batch = join_path(platform, batch_dir, CLEANUP_BATCH_FILE);
  const auto quoted_dir = batch_quoted(dir);
  const auto quoted_batch = batch_quoted(batch);
  // Both paths end up inside the batch text. If either cannot be quoted there, nothing is written
  // or started and the directory stays.
  if (!quoted_dir || !quoted_batch) {
    log(">>> Not removing the extracted installer directory " + dir + ": its path cannot be written in a batch file");
    return;
  }
  const auto lines = self_deleting_batch_lines({"rmdir /s /q " + *quoted_dir}, *quoted_batch);
  // The batch file is started only after it was written without an error.
  if (const std::string error = write_batch_file(files(), batch, lines); !error.empty()) {
    log(">>> Not removing the extracted installer directory " + dir + ": " + error);
    return;
  }
  if (!start_batch_file(os(), batch, batch_dir)) log(">>> Could not start " + batch);
}

}  // namespace velmor
