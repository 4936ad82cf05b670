#pragma once

#include <string>

#include "engine/install/velmor_installer.h"
#include "engine/record/installation_record.h"
#include "engine/report/statistics_report.h"

namespace velmor {

// The installer's part of removing an installation: its statistics report and
// the removal of its own files from the installation. They live above the
// installer base because they send the report through a web installer.

// Reports an uninstallation: logs (debug, as a heading) "Report uninstall to "
// and the reporting site, sends the report through a new web installer with the
// options record's `doc`, and logs (debug) the text it returns. Never raises: a
// web installer that cannot be made gives (false, its error's text).
ReportResult report_uninstall(VelmorInstaller& installer, const std::string& log_path);

// After a complete uninstallation removes the installer's own files from
// `target_dir`: the inspector's archive, the "installer" directory, the
// installer log, and the target directory itself when it is then empty. On Linux
// at once; on Windows the modify shortcut and its program folder (named by the
// record's Settings `program_folder`) are removed and a hidden batch file, which
// waits for the installer to end, removes the rest and then itself. The
// uninstallation is reported in both cases. Removal failures are not reported:
// what cannot be removed stays.
void cleanup_installer_dir(VelmorInstaller& installer, const std::string& target_dir,
                           const InstallationConfigData& record);

}  // namespace velmor
