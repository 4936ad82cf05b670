#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/platform/context.h"

namespace velmor {

// One command line that installs a file of a package, and how it is run: "exe"
// (a product installer) or "lda" (a device archive loaded by the Lumetra shell).
struct InstallCommand {
  std::string command;
  std::string format;
  // The words the program is started with: the template split into words first,
  // the paths put into them afterwards, so a path holding a double quote or blanks
  // stays one word and never adds or changes one. Empty when the template's own
  // double quotes do not pair up (the command line is then refused when started),
  // and on Windows, where the command line itself is handed to the program.
  std::vector<std::string> argv;

  bool operator==(const InstallCommand&) const = default;
};

// The commands of one package.
struct PackageCommands {
  std::vector<InstallCommand> commands;         // distinct lines, in the order of the files
  std::optional<std::string> shortcut_command;  // filled only when a shortcut was wanted
  std::optional<std::string> prereq_libs;       // "32", "64" or none: runtime package to install first
};

enum class ShortcutWanted { no, yes };

// Builds the command lines of one package of the product `product_key` from the
// catalogue `doc` for this run (the options' installer directory, platform word,
// target directory, program folder, debug, skip_setup, no_nsis_progress and gui).
//
// A product with an `install_command_option` anywhere below it is installed
// product-wide: every package uses the product's first `install_command` with its
// own `install_command_option` as the option text, and a package without one
// gives none (nothing is run for it). Any other product uses each package's own
// `install_command` and an empty option text.
//
// In a template, INSTALLER, TARGET_DIR and OPTIONS (format "exe") and LUMETRA_SH
// and LDA_FILE (format "lda") are replaced in one pass, so a value that happens to
// hold a placeholder's name is never replaced again. The command line is the
// filled template; the argument vector fills each word of the template instead
// (a word that is only OPTIONS becomes the option text's words). Outside a wizard run
// "/SHOW_PROGRESS" (Windows; also with no_nsis_progress), "--show_progress"
// (Linux) and "-show_qt_progress" are removed. On Windows the installer path has
// backslashes, doubled, and the option text gets " /PROGRAM_FILES=<folder>",
// " /DEBUG" and " /COPY_FILES" as the options ask; an archive path's backslashes
// are doubled only when VINST_PROCESS is "qprocess". On Linux an installer file
// gets the owner's execute permission. Files of other formats are skipped.
//
// The request for the prerequisite runtime package ("32" or "64") is given once
// per run and bitness: the options' prereq_libs_*_is_installed flags record it.
// With ShortcutWanted::yes and a shortcut template (`product_shortcut`, the text
// "None" meaning none), the template filled like the installer's command is the
// shortcut command; an "lda" file clears it.
std::optional<PackageCommands> get_install_command(
    Options& options, const Parser& doc, pugi::xml_node package, const std::string& product_key,
    ShortcutWanted shortcut = ShortcutWanted::no,
    const std::optional<std::string>& product_shortcut = std::nullopt,
    const platform::Context& context = platform::machine());

// The command of one file as the separate install page builds it: always the
// package's own `install_command`, no option text and no OPTIONS, " /DEBUG" or
// " /COPY_FILES", no removal of the Linux progress words and no permission change.
// Installer files are looked for in the installer directory, or in `temp_dir` when
// that is unset or does not exist. On Windows with a program folder,
// "/D=TARGET_DIR" becomes "/PROGRAM_FILES=<folder> /D=TARGET_DIR";
// "/SHOW_PROGRESS" is removed only with no_nsis_progress. For an "exe" file the
// entry's `create_shortcut` (unless "None") gets INSTALLER and TARGET_DIR filled the
// same way. None for a file of another format.
std::optional<InstallCommand> get_install_page_command(
    const Options& options, const Parser& doc, pugi::xml_node package, pugi::xml_node file,
    InstallSelectionEntry& entry, const platform::Context& context = platform::machine());

}  // namespace velmor
