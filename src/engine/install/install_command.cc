/*
 * Turns the catalogue's command templates into commands that can be started, each as a filled
 * command line and, except on Windows, also as a vector of words. One entry point builds the
 * commands of a whole package, the other the command of a single file, and both use the same
 * helpers. Each works out the file's path, gathers placeholder values and words to drop, then
 * fills the template twice, once as a line and once word by word. Both also change what the caller
 * passes in: the first sets the prerequisite flags in the options, the second rewrites the entry's
 * shortcut text.
 */
#include "engine/install/install_command.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/install/command_words.h"

namespace velmor {
namespace {

using Replacements = std::vector<std::pair<std::string_view, std::string>>;

// Replaces the placeholders of a template in one pass, earlier entries winning
// where two start at the same place; text that was put in is never scanned again.
std::string fill_template(std::string_view text, const Replacements& replacements) {
  // A replacement name must not be empty: it would match at every position and leave `i` where it
  // is, so the loop would not end.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [name, value] : replacements) {
      // Near the end of the text `compare` looks only at the characters left, so a longer name
      // does not match and nothing is read past the end.
      if (text.compare(i, name.size(), name) == 0) {
        out += value;
        // `i` moves over the template and not over `out`. With INSTALLER standing for
        // "/tmp/OPTIONS.run", the template "INSTALLER OPTIONS" gets the option text once, for its
        // second word only.
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The argument vector of a template: the words of the template (the catalogue's
// own text, with `removed` words taken out) are found first, and the values put
// into each word afterwards. A value is data: whatever it holds (a double quote,
// blanks) it stays inside the word it was put into. A word that is only OPTIONS
// becomes the words of the option text (catalogue data as well), when the
// template's OPTIONS is filled at all. Empty
// when the template's double quotes do not pair up, and on Windows, where the
// command line itself is handed to the program.
std::vector<std::string> fill_words(const std::string& platform, std::string_view text, const Replacements& removed,
                                    const Replacements& values, const std::optional<std::string>& option_text) {
  std::vector<std::string> argv;
  if (is_windows(platform)) return argv;
  // Words are removed before the split. Blanking them afterwards would leave an empty string in
  // the vector, which the program would receive as an extra argument.
  const auto words = split_command_words(fill_template(text, removed));
  if (!words) return argv;
  for (const std::string& word : *words) {
    if (word == "OPTIONS" && option_text) {
      // An option text that cannot be split adds no words, and the rest of the vector is still
      // built.
      for (std::string& option : split_command_words(*option_text).value_or(std::vector<std::string>{}))
        argv.push_back(std::move(option));
    } else {
      // The word "--dir=TARGET_DIR" with the target "/opt/my tools" becomes the one word
      // "--dir=/opt/my tools". OPTIONS inside a longer word is filled here too, so the whole
      // option text then stays in that word.
      argv.push_back(fill_template(word, values));
    }
  }
  return argv;
}

// Both lists as one, for the one-pass fill of the command line.
Replacements joined(Replacements values, const Replacements& removed) {
  values.insert(values.end(), removed.begin(), removed.end());
  return values;
}

std::string with_backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Expects a path that already has backslashes, as forward slashes pass through unchanged: "C:\a"
// becomes "C:\\a".
std::string doubled_backslashes(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

// A missing `path` or `filename` element counts as empty text and raises no error here.
std::string file_path(const std::string& platform, const std::string& base, const Parser& doc,
                      pugi::xml_node file) {
  const std::string dir = join_install_path(platform, base, doc.get_element_value(file, "path").value_or(""));
  return join_install_path(platform, dir, doc.get_element_value(file, "filename").value_or(""));
}

// The installer path as a Windows command line carries it: backslashes, doubled.
std::string installer_path(const std::string& platform, const std::string& path) {
  return is_windows(platform) ? doubled_backslashes(with_backslashes(path)) : path;
}

std::string archive_path(const std::string& platform, const std::string& path,
                         const Environment& environment) {
  if (!is_windows(platform)) return path;
  const std::string native = with_backslashes(path);
  // An unset variable compares unequal to "qprocess", so the path then keeps its single
  // backslashes.
  return environment("VINST_PROCESS") == std::optional<std::string>("qprocess")
             ? doubled_backslashes(native)
             : native;
}

std::string lumetra_shell(const Options& options) {
  return join_install_path(options.platform, options.target_dir.value_or(""),
                           get_lumetra_shell_exe(options.platform));
}

// The flag is set when the request is handed out, not when the runtime has been installed. After
// one package got "64", the next one asking for "64" gets none, while "32" can still be given. An
// absent text matches neither.
std::optional<std::string> prereq_request(Options& options, const std::optional<std::string>& text) {
  if (text == "32") {
    if (options.prereq_libs_32bit_is_installed) return std::nullopt;
    options.prereq_libs_32bit_is_installed = true;
    return "32";
  }
  if (text == "64") {
    if (options.prereq_libs_64bit_is_installed) return std::nullopt;
    options.prereq_libs_64bit_is_installed = true;
    return "64";
  }
  return std::nullopt;
}

// Two commands are equal only when line, format and words all agree. The first one keeps its
// place, so the order of the files is preserved.
void add_distinct(std::vector<InstallCommand>& commands, InstallCommand command) {
  if (std::find(commands.begin(), commands.end(), command) == commands.end())
    commands.push_back(std::move(command));
}

}  // namespace

std::optional<PackageCommands> get_install_command(Options& options, const Parser& doc,
                                                   pugi::xml_node package,
                                                   const std::string& product_key,
                                                   ShortcutWanted shortcut,
                                                   const std::optional<std::string>& product_shortcut,
                                                   const platform::Context& context) {
  const Environment& environment = context.environment;
  const pugi::xml_node product = doc.get_product_node(product_key);
  const std::string& platform = options.platform;
  const bool windows = is_windows(platform);

  std::string command_template;
  std::string option_text;
  if (product && !doc.get_element_node(product, "install_command_option").empty()) {
    command_template = doc.get_element_value(product, "install_command").value_or("");
    option_text = doc.get_element_value(package, "install_command_option").value_or("");
    // Leaves before the Windows switches are appended, which would make an empty option text look
    // filled, and before `prereq_request`, so a package that runs nothing does not use up the
    // runtime request.
    if (option_text.empty()) return std::nullopt;
  } else {
    command_template = doc.get_element_value(package, "install_command").value_or("");
  }

  PackageCommands result;
  result.prereq_libs = prereq_request(options, doc.get_element_value(package, "install_prereq_libs"));

  // With program folder P, debug on and the package option "/X", the text becomes "/X
  // /PROGRAM_FILES=P /DEBUG". It reaches a command only where the template holds OPTIONS.
  if (windows) {
    if (options.program_folder) option_text += " /PROGRAM_FILES=" + *options.program_folder;
    if (options.debug) option_text += " /DEBUG";
    if (options.skip_setup) option_text += " /COPY_FILES";
  }
  const std::string target_dir = options.target_dir.value_or("");
  const std::string base = options.installer_dir.value_or("");
  const bool shortcut_template =
      shortcut == ShortcutWanted::yes && product_shortcut && *product_shortcut != "None";

  for (pugi::xml_node file : doc.get_element_node(package, "file")) {
    const std::string format = doc.get_element_value(file, "format").value_or("");
    const std::string path = file_path(platform, base, doc, file);
    if (format == "exe") {
      const Replacements values = {{"INSTALLER", installer_path(platform, path)},
                                   {"TARGET_DIR", target_dir},
                                   {"OPTIONS", option_text}};
      Replacements removed;
      if (windows && (options.no_nsis_progress || !options.gui)) removed.emplace_back("/SHOW_PROGRESS", "");
      if (!windows) {
        if (!options.gui) removed.emplace_back("--show_progress", "");
        // The installer cannot run without it; a failure shows when it is started.
        chmod_plus_x(path);
      }
      add_distinct(result.commands, {fill_template(command_template, joined(values, removed)), format,
                                     fill_words(platform, command_template, removed, values, option_text)});
      // Each "exe" file overwrites the shortcut of the one before, so the last one counts. The
      // `removed` words are not applied to the shortcut template.
      if (shortcut_template)
        result.shortcut_command = fill_template(*product_shortcut, {{"INSTALLER", installer_path(platform, path)},
                                                                    {"TARGET_DIR", target_dir},
                                                                    {"OPTIONS", option_text}});
    } else if (format == "lda") {
      // The order of the files matters: this drops a shortcut set by an earlier "exe" file, but a
      // later one can set it again.
      result.shortcut_command.reset();
      const Replacements values = {{"LUMETRA_SH", lumetra_shell(options)},
                                   {"LDA_FILE", archive_path(platform, path, environment)}};
      Replacements removed;
      if (!options.gui) removed.emplace_back("-show_qt_progress", "");
      add_distinct(result.commands, {fill_template(command_template, joined(values, removed)), format,
                                     fill_words(platform, command_template, removed, values, std::nullopt)});
    }
  }
  // A package without "exe" or "lda" files still gives a result with an empty command list, which
  // differs from the empty optional returned above for a missing option text.
  return result;
}

std::optional<InstallCommand> get_install_page_command(const Options& options, const Parser& doc,
                                                       pugi::xml_node package, pugi::xml_node file,
                                                       InstallSelectionEntry& entry,
                                                       const platform::Context& context) {
  const Environment& environment = context.environment;
  const std::string& platform = options.platform;
  const bool windows = is_windows(platform);
  std::string base = options.installer_dir.value_or("");
  std::error_code error;
  // The overload taking `error` does not throw; a directory that cannot be examined counts as not
  // existing and `temp_dir` is used.
  if (base.empty() || !std::filesystem::exists(base, error)) base = options.temp_dir.value_or("");
  const std::string command_template = doc.get_element_value(package, "install_command").value_or("");
  const std::string format = doc.get_element_value(file, "format").value_or("");
  const std::string path = file_path(platform, base, doc, file);
  const std::string target_dir = options.target_dir.value_or("");

  if (format == "exe") {
    Replacements values = {{"INSTALLER", installer_path(platform, path)}};
    // The scan reaches "/D=" before the TARGET_DIR inside it, so this longer placeholder takes the
    // whole piece. Its value holds two words, which is harmless to the vector because `fill_words`
    // returns none on Windows.
    if (windows && options.program_folder)
      values.emplace_back("/D=TARGET_DIR", "/PROGRAM_FILES=" + *options.program_folder + " /D=" + target_dir);
    values.emplace_back("TARGET_DIR", target_dir);
    Replacements removed;
    if (options.no_nsis_progress) removed.emplace_back("/SHOW_PROGRESS", "");
    // The entry is changed in place, so a later call for the same entry starts from the filled
    // text and not from the template.
    if (entry.create_shortcut != "None")
      entry.create_shortcut = fill_template(
          entry.create_shortcut, {{"INSTALLER", installer_path(platform, path)}, {"TARGET_DIR", target_dir}});
    return InstallCommand{fill_template(command_template, joined(values, removed)), format,
                          fill_words(platform, command_template, removed, values, std::nullopt)};
  }
  if (format == "lda") {
    const Replacements values = {{"LUMETRA_SH", lumetra_shell(options)},
                                 {"LDA_FILE", archive_path(platform, path, environment)}};
    // Nothing is removed here, so "-show_qt_progress" stays in the command whatever `gui` says.
    return InstallCommand{fill_template(command_template, values), format, fill_words(platform, command_template, {}, values, std::nullopt)};
  }
  return std::nullopt;
}

}  // namespace velmor
