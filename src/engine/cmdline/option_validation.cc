/*
 * Checks a parsed command line for combinations that cannot run and fills in the options that
 * follow from others, stopping at the first problem and returning its text. The wizard switch is
 * settled first, because the stricter checks apply only to a run without the wizard that is not an
 * uninstall. Fields change along the way, so a refused command line may leave the record partly
 * completed.
 */
#include "engine/cmdline/option_validation.h"

#include "engine/core/message_catalogue.h"
#include "engine/files/path_check.h"
#include "engine/files/temp_storage_path.h"

namespace velmor {

namespace {

bool is_empty(const std::optional<std::string>& value) { return !value || value->empty(); }

// The rules of a run without the wizard that installs (not one that only uninstalls).
std::optional<std::string> check_front_end_options(Options& o, const platform::Context& context) {
  if (o.install.empty() && !o.install_all && !o.inspect)
    return "Error: Insufficient arguments; either --all or --install=INSTALL options are required.\n";

  // A download-only run, or one without a source directory, takes its files from the network and
  // so needs the temp directory settled below.
  if (o.download_only || is_empty(o.installer_dir)) o.local_install = false;

  if (o.local_install) {
    if (!context.files->is_directory(*o.installer_dir))
      return "Error: --source must refer a dir containing installation files. " + *o.installer_dir +
             " does not exist.\n";
  } else {
    // Only an unset value gets the default; one given as empty stays empty and is refused next.
    if (!o.temp_dir) o.temp_dir = get_temp_storage_path(o, context);
    if (o.temp_dir->empty())
      return "Error: cannot locate a temp directory for downloads; please specify "
             "--temp=TEMP_DIR with a dir having sufficient free space.\n";
    auto check = check_path_name(*o.temp_dir, o.platform);
    if (!check.valid) return "Error: " + format_message(*check.message_key, check.args);
    if (!is_empty(o.installer_dir))
      return "Error: Cannot specify both --net and --source=INSTALLER_DIR options at the same time.\n";
  }

  if (!o.download_only) {
    if (is_empty(o.target_dir)) return "Error: --target=TARGET_DIR is required.\n";
    // In a local install temp_dir may be unset, which never equals the non-empty target.
    if (o.target_dir == o.temp_dir) return "Error: --target and --temp must be DIFFERENT paths.\n";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_options(Options& o, const platform::Context& context) {
  o.gui = o.gui || o.dvd || o.standalone;

  if (o.standalone) {
    if (o.install.empty()) return "Error: Please specify a product for standalone installer.";
    if (o.install.size() > 1) return "Error: Only one product is allow for standalone installer.";
  }

  if (!o.gui && !o.uninstall) {
    if (auto error = check_front_end_options(o, context)) return error;
  }

  o.test_mode = false;
  if (!is_empty(o.test_conf)) {
    if (!context.files->is_regular_file(*o.test_conf))
      return "Error: Please specify a valid configurations file for automated UI test.\n";
    o.test_mode = true;
    o.debug = true;
  }

  // The strongest scheme asked for wins: NTLM over digest over basic.
  o.proxytype.reset();
  if (o.proxyhost) {
    o.proxytype = "basic";
    if (o.proxy_type_digest) o.proxytype = "digest";
    if (o.proxy_type_ntlm) o.proxytype = "ntlm";
  }
  return std::nullopt;
}

}  // namespace velmor
