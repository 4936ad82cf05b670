/*
 * Turns the options record, the machine facts and the catalogue's product names into lines of text
 * and hands them to the logger one by one. The helpers only format a value or answer a question;
 * log_sysinfo_header alone decides which lines appear and in what order. The platform word in the
 * options, not the platform compiled for, selects the Windows lines, so the system description
 * passed in has to match it.
 */
#include "engine/log/sysinfo_header.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/local_time.h"

namespace velmor {
namespace {

const std::string RULE(18, '-');

// Pads the label to 25 columns so the colons line up: "Kernel" gets 19 blanks before its colon. A
// longer label is not cut and pushes its colon to the right.
std::string labelled(std::string_view label, std::string_view value) {
  return fmt::format("{:<25}: {}", label, value);
}

// Compares characters directly, so the result does not depend on the locale and the non-ASCII
// bytes of a UTF-8 path count as non-blank.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Keeps empty pieces: "a, b,,c" gives "a", "b", "" and "c", and an empty string gives one empty
// name.
std::vector<std::string> split_families(const std::string& families) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t comma = families.find(',', start);
    // For the last name comma is npos, and substr cuts the oversized count down to the rest of the
    // string.
    names.push_back(trimmed(std::string_view(families).substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

std::string system_info(const Options& options, const platform::SystemDescription& system) {
  if (options.platform == "windows")
    return options.platform + " (Version " + system.windows_version + ")";
  if (system.distribution) return options.platform + " (" + *system.distribution + ")";
  return options.platform;
}

// Quotes and joins the parts, so "10" and "0" become ('10', '0'); an empty list gives ().
std::string windows_os_version(const std::vector<std::string>& parts) {
  std::string text = "(";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += "'" + parts[i] + "'";
  }
  return text + ")";
}

bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

// Installing these under a path with blanks has known limitations on Windows.
bool needs_spaces_warning(const Options& options) {
  // The target_dir test must stay ahead of the next statement, which dereferences it.
  if (options.download_only || options.platform != "windows" || !options.target_dir) return false;
  if (std::none_of(options.target_dir->begin(), options.target_dir->end(), is_space))
    return false;
  return std::any_of(options.install_dict.begin(), options.install_dict.end(),
                     [](const InstallSelectionEntry& e) {
                       return e.product == "lumetra" || e.product == "lumetra_free" ||
                              e.product == "orvikeds";
                     });
}

}  // namespace

void log_sysinfo_header(ConsoleLogger& logger, const Options& options, LogFile* log_file,
                        const platform::SystemDescription& system,
                        const Parser& catalogue, std::time_t now) {
  const bool windows = options.platform == "windows";
  // With a null log_file these lines are queued too, in the same order as the rest.
  auto to_log = [&](const std::string& line) { logger.info(line, Header::no, log_file); };
  auto queued = [&](const std::string& line) { logger.info(line); };

  queued(" ");
  to_log(labelled(std::string(INSTALLER_NAME) + " Version", options.velmor_installer_version));
  to_log(labelled("Product", "Tavrel " + options.version + " Build " + options.build));
  to_log(labelled("Current date", platform::asctime_text(now)));
  to_log(labelled("System Info", system_info(options, system)));
  if (windows) {
    to_log(labelled("OS Version", windows_os_version(system.windows_os_version)));
  } else {
    to_log(labelled("Platform", system.platform_info.value_or(
                                    "(Error: Failed to get platform info from release file)")));
    to_log(labelled("Base distribution", system.base_distribution.value_or("-")));
    to_log(labelled("GLIBC", system.libc));
    to_log(labelled("Kernel", system.kernel_release));
  }
  to_log(labelled("Processor", system.processor));
  if (!options.download_only)
    to_log(labelled("Destination folder", options.target_dir.value_or("")));
  if (!options.local_install) to_log(labelled("Temporary files", options.temp_dir.value_or("")));
  to_log(options.remove_temp ? "Temporary files will be deleted after installation."
                             : "Temporary files will be preserved after installation.");
  if (options.download_only)
    to_log("This program will ONLY download files so you can install them LATER.");
  if (windows && set(options.program_folder))
    to_log(labelled("Program Folder", *options.program_folder));

  to_log("\nSelected Features:");
  to_log(RULE);
  for (const auto& entry : options.install_dict) {
    // A missing and an empty display name both fall back to the entry's own title.
    auto name = catalogue.get_product_desc_name(entry.product);
    to_log("* " + (name && !name->empty() ? *name : entry.title));
  }

  if (set(options.families)) {
    queued("\nSelected families:");
    queued(RULE);
    for (const auto& family : split_families(*options.families)) queued("* " + family);
  }

  if (needs_spaces_warning(options)) {
    to_log("\nKnown Issues:");
    to_log(RULE);
    to_log(format_message("orvik_spaces_warning"));
  }
  // Stays in the logger's queue after the return, behind the family lines if no warning flushed
  // them, until a later message brings a file handle.
  queued(" ");
}

}  // namespace velmor
