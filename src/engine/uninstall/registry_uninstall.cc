/*
 * Uninstalls a product by finding and running the command registered for it. The marker file
 * yields a GUID, the GUID a registry key, and the key a command line; when one of these is
 * missing, the result is false before anything has been started. Success then takes three things
 * in turn: exit status 0, the end of the helper process, and a marker file that is gone.
 */
#include "engine/uninstall/registry_uninstall.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/uninstall/uninstall_names.h"
#include "engine/util/text_util.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;

// What the busy dialog's value goes up by while the helper runs.
constexpr int DIALOG_STEP = 10;

// The error_code overload does not throw; a path that cannot be examined counts as absent.
bool file_exists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// A file that cannot be opened gives an empty string, not an error.
std::string first_line(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return std::string(trim(line));
}

// The search resumes behind the inserted text. "/S /D=" itself contains "/D=", so resuming at
// `pos` would match it again without end. In "u.exe /D=C:\a" the match is at 6 and the next search
// starts at 12, giving "u.exe /S /D=C:\a".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

bool helper_running(const platform::OsServices& os) {
  for (const platform::RunningProgram& program : os.running_programs())
    if (program.name == WINDOWS_UNINSTALLER_EXE) return true;
  return false;
}

}  // namespace

std::optional<std::string> get_uninstall_string_from_registry(const platform::OsServices& os,
                                                              const std::string& subkey) {
  // The first view that has the value wins, so the 64-bit view is read only when the 32-bit one
  // has none.
  for (const auto view : {platform::RegistryView::view32, platform::RegistryView::view64}) {
    if (auto value = os.registry_value(view, subkey, "UninstallString")) return value;
  }
  return std::nullopt;
}

bool uninstall_through_registry(const ProductUninstall& job) {
  const std::string marker = job.marker_path();
  job.log.debug("Instanceguid file : " + marker);
  if (!file_exists(job.local(marker))) {
    job.log.info("Instanceguid file does not exist.");
    return false;
  }
  const std::string guid = first_line(job.local(marker));
  job.log.debug("GUID : " + guid);
  job.log.debug("Searching uninstall string under registry:");

  const platform::OsServices& os = *job.host.context.os;
  std::string between;
  if (job.is_10_0()) {
    // A product release 10.0 did not register under a subkey of its own cannot be found.
    const auto subkey = get_10_0_registry_subkey(job.product, job.version);
    if (!subkey) {
      job.log.info("Failed to find the uninstall string from given GUID.");
      return false;
    }
    between = *subkey + "\\";
  }
  std::optional<std::string> command;
  for (std::string_view prefix : UNINSTALL_REGKEY) {
    // For Sylvar 10.0 the key is prefix\Velmor Sylvar Advanced BlockSet\GUID. For other versions
    // `between` is empty and the key is prefix\GUID.
    const std::string subkey = std::string(prefix) + "\\" + between + guid;
    job.log.debug("--> " + subkey);
    command = get_uninstall_string_from_registry(os, subkey);
    if (command) break;
  }
  if (!command) {
    job.log.info("Failed to find the uninstall string from given GUID.");
    return false;
  }
  job.log.debug("Uninstall string : " + *command);
  const std::string silent = replace_all(*command, "/D=", "/S /D=");

  bool ok = true;
  {
    // The dialog lives only in this block, so it is destroyed before the marker is checked.
    std::unique_ptr<BusyNotice> dialog = job.busy_dialog();
    const ProgramRun run = job.host.runner->run_and_wait(silent);
    if (!run.started) {
      job.log.info("Failed to start the uninstaller: " + run.error);
      ok = false;
    } else if (run.exit_code != 0) {
      job.log.info("The uninstaller ended with status " + std::to_string(run.exit_code));
      ok = false;
    } else {
      // The uninstaller hands its work to a helper copy of itself and ends at once;
      // the product is removed only when that helper has ended.
      const platform::Sleeper& sleep = job.host.context.sleep;
      int value = 0;
      // The helper is looked for before the first wait, so one that has already ended costs no
      // delay. The dialog otherwise receives 10, 20, 30 and so on, one step a second.
      while (helper_running(os)) {
        sleep(1000ms);
        value += DIALOG_STEP;
        if (dialog) dialog->elapsed(value);
      }
    }
  }
  if (ok && file_exists(job.local(marker))) {
    job.log.info("Instanceguid file still exists after the uninstaller ended: " + marker);
    ok = false;
  }
  return ok;
}

}  // namespace velmor
