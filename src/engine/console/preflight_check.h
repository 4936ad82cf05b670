#pragma once

#include <iosfwd>
#include <string>

#include "engine/console/run_observer.h"
#include "engine/core/options.h"
#include "engine/install/velmor_installer.h"

namespace velmor {

// One check line as printed:
//   "PASS <name>", "PASS <name>: <note>",
//   "FAIL <name>: <error> -- fix: <fix>",
//   "SKIP <name>: <reason>".
// Line breaks inside the texts become single blanks, so every check is one line.
std::string format_check_line(const CheckLine& line);

// `--check`: runs every check of a command-line installation that needs no
// download and no product installer, in a fixed order (options, installer
// files, connection, catalogue, selection, source, dependencies, existing
// installation, target path, directories, disk space), with the flow's own
// check functions. Every check runs even after another failed, where it can; one
// that needs what failed says SKIP. Prints one line per check and a closing
// line ("CHECK PASSED", or "CHECK FAILED: <n> of <m> checks failed") on `out`,
// tells `observer` (when given) of each, and returns the exit status: 0 when no
// check failed, else 1. Creates, writes and removes nothing: the catalogue of a
// network run is fetched into memory, directories are judged by their nearest
// existing parent. The options record is validated here (it comes straight
// from the parser).
int run_preflight_check(Options& options, std::ostream& out, RunObserver* observer = nullptr,
                        InstallerHost host = {});

}  // namespace velmor
