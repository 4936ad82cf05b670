/*
 * Registers installed products and sets up the JTAG server by running each product's own "lureg"
 * tool. Both public steps walk the install selection, skip products that is_valid_product rejects,
 * build command lines from the tool path and the option words, and hand them to run_commands. They
 * differ in how far a failure reaches: registration runs one list per product and goes on with the
 * next, whereas the JTAG step runs one list for all products. Each step ends by flushing the log
 * file.
 */
#include "engine/install/registration.h"

#include <filesystem>

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/process/command_tokenizer.h"

namespace velmor {
namespace {

// The separator goes only between lines, so {"a", "b"} with "\n> " gives "a\n> b"; a caller that
// wants it before the first line adds it itself.
std::string joined(const std::vector<std::string>& lines, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? separator : "") + lines[i];
  return text;
}

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

// Options and logger are held by reference and the log file and ui by pointer, so they must
// outlive this object. The selection and target directory are read when a step runs, not here.
Lureg::Lureg(const Options& options, ConsoleLogger& logger, LogFile* logfile, Dialogs dialogs,
             UserInterface* ui, SystemWidth width)
    : options_(options), logger_(logger), logfile_(logfile), dialogs_(dialogs), ui_(ui), width_(width) {}

bool Lureg::is_valid_product(const std::string& product) {
  return product == "lumetra" || product == "lumetra_free" || product == "programmer";
}

std::string Lureg::get_lureg_exe_path(const std::string& product) const {
  const std::string& platform = options_.platform;
  const std::string dir = join_install_path(platform, options_.target_dir.value_or(""),
                                            get_product_install_dir(product, platform));
  return join_install_path(platform, dir, "bin/lureg" + std::string(exe_suffix(platform)));
}

std::string Lureg::get_64bit_lureg_exe_path(const std::string& product) const {
  const std::string& platform = options_.platform;
  const std::string dir = join_install_path(platform, options_.target_dir.value_or(""),
                                            get_product_install_dir(product, platform));
  return join_install_path(platform, dir, "bin64/lureg" + std::string(exe_suffix(platform)));
}

// "programmer" gets only --qn2id, on Windows too; the root-directory and file-association options
// are for the two Lumetra editions.
std::string Lureg::get_register_command(const std::string& product) const {
  if (is_windows(options_.platform) && (product == "lumetra" || product == "lumetra_free"))
    return " --qn2id --setldir --file_assoc";
  return " --qn2id";
}

void Lureg::flush() {
  if (logfile_ != nullptr) logfile_->sync();
}

std::pair<int, std::string> Lureg::run_commands(const std::vector<std::string>& commands,
                                                BusyNotice* notice) {
  const std::optional<std::string> log =
      logfile_ != nullptr ? std::optional<std::string>(logfile_->path()) : std::nullopt;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Recorded before the start, so a command that could not be started is listed too. If the
    // second of three commands fails, the result index is 1 and the third is neither run nor
    // recorded.
    commands_run_.push_back(commands[i]);
    Process process(commands[i], log);
    if (!process.start()) return {static_cast<int>(i), process.last_error()};
    const TimedRunResult result = process.run_until_timeout(timeout_, notice);
    if (!result.ok) return {static_cast<int>(i), result.error};
  }
  return {-1, ""};
}

void Lureg::register_installation() {
  for (const InstallSelectionEntry& entry : options_.install_dict) {
    if (!is_valid_product(entry.product)) continue;
    const std::string tool = get_lureg_exe_path(entry.product);
    if (!file_exists(tool)) {
      // dialogs() is true only when ui_ is set, which is what makes the dereference valid here and
      // below.
      if (dialogs()) show_message(*ui_, "lureg_not_exist", {entry.title, tool});
      continue;
    }
    const std::vector<std::string> commands = {quote_command_word(tool) + get_register_command(entry.product)};
    const std::string text = ">>> Registering " + entry.title + " ...";
    logger_.info(text, Header::no, logfile_);
    logger_.debug("Commands : " + joined(commands, "\n"), Header::no, logfile_);
    std::unique_ptr<BusyNotice> notice = dialogs() ? ui_->busy(text) : nullptr;
    const auto [failed, error] = run_commands(commands, notice.get());
    // The busy notice is released before a failure message is shown, so the two are not up
    // together. Without dialogs it is null and reset does nothing.
    notice.reset();
    if (failed >= 0 && dialogs()) show_message(*ui_, "lureg_failed", {entry.title, commands[failed]});
  }
  flush();
}

// All commands are collected before the first one runs. With "lumetra" and "programmer" selected
// on a 64-bit system and all tools present, the list has four entries: both tools of the first
// product, then both of the second. A failure of the second entry therefore also leaves
// "programmer" without its commands.
void Lureg::install_jtag_server() {
  std::vector<std::string> commands;
  for (const InstallSelectionEntry& entry : options_.install_dict) {
    if (!is_valid_product(entry.product)) continue;
    const std::string tool = get_lureg_exe_path(entry.product);
    if (file_exists(tool)) commands.push_back(quote_command_word(tool) + get_jtagserver_command());
    const std::string tool64 = get_64bit_lureg_exe_path(entry.product);
    if (width_ == SystemWidth::bits64 && file_exists(tool64))
      commands.push_back(quote_command_word(tool64) + get_64bit_jtagserver_command());
  }
  // With no tool found there is nothing to announce: no log line, no notice and no message.
  if (commands.empty()) {
    flush();
    return;
  }
  const std::string text = ">>> Installing JTAG Server ...";
  logger_.info(text, Header::no, logfile_);
  logger_.debug("Commands : " + joined(commands, "\n"), Header::no, logfile_);
  std::unique_ptr<BusyNotice> notice = dialogs() ? ui_->busy(text) : nullptr;
  const auto [failed, error] = run_commands(commands, notice.get());
  notice.reset();
  // The message lists the whole set of commands, one per line after "> ", not just the failing
  // one; the error text is empty when the command ended with a non-zero status.
  if (failed >= 0 && dialogs())
    show_message(*ui_, "error_installing_jtagserver", {error, "\n> " + joined(commands, "\n> ")});
  flush();
}

}  // namespace velmor
