#pragma once

#include "engine/install/velmor_installer.h"

namespace velmor {

// The command-line front-end's download step: downloads every file of the
// install selection with the installer's libcurl downloader, product after
// product in selection order, into the options record's `temp_dir` (created
// first), stopping at the first product that fails. The options record's
// `installer_dir` becomes `temp_dir` (also when the download fails), and the
// installer's `download_time` the whole seconds the step took. Returns true when
// every product was downloaded; otherwise `failure`, when given, names the
// product and why. Needs the installer's downloader, web installer
// and catalogue (`doc`); without them, or without `temp_dir`, raises
// InstallationError. Errors for corrupted files pass through.
bool start_download(VelmorInstaller& installer, std::string* failure = nullptr);

}  // namespace velmor
