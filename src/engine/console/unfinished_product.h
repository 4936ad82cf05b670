#pragma once

#include <optional>
#include <string>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/uninstall/product_uninstall.h"

namespace velmor {

class LogFile;

// Removes what the installer of `product` put into the installation
// `options.target_dir` before a stopped run ended it, when it was stopped before
// it wrote its marker file: the product is not installed and nothing records it,
// so the files its installed-files list names would otherwise stay for good.
// Files its existing-files list names stay; `run_journal` (the stopped run's
// journal in the installation) vouches that the directory is an installation.
// Linux only: the product's own uninstaller on Windows is found through its
// marker. Returns none on success (also when nothing of it is left), else the
// failure text.
std::optional<std::string> remove_unfinished_product(const Options& options, const std::string& product,
                                                     const std::string& run_journal, ConsoleLogger& logger,
                                                     LogFile* logfile, UninstallHost host);

}  // namespace velmor
