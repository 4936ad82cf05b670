/*
 * Runs a front end's function and, when an installation error escapes, prints it with the proxy
 * password masked and rethrows it, first reporting an InstallationFailure to the statistics.
 */
#include "engine/cmdline/front_end_run.h"

#include "engine/log/password_mask.h"
#include "engine/web/web_installer.h"

namespace velmor {

int run_front_end(VelmorInstaller& installer, const std::function<int()>& run, std::ostream& err) {
  try {
    return run();
  } catch (const InstallationFailure& failure) {
    err << mask_proxy_password(failure.what()) << std::endl;
    report_stats(failure, installer);
    throw;
  } catch (const InstallationError& error) {
    err << mask_proxy_password(error.what()) << std::endl;
    throw;
  }
}

}  // namespace velmor
