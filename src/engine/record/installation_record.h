#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/install_selection.h"
#include "engine/core/options.h"
#include "engine/platform/context.h"
#include "engine/platform/atomic_write.h"
#include "engine/record/ini_file.h"

namespace velmor {

// File name of the installation record.
inline constexpr const char* INI_FILE = "velmor_installer.ini";
// The record's section of the run's choices.
inline constexpr const char* SECTION = "Settings";

// The standard Base64 text decoded; none when it is not valid Base64.
std::optional<std::string> decode_base64(const std::string& text);

// 1, yes, true, on -> true; 0, no, false, off -> false (any letter case); none otherwise.
std::optional<bool> parse_config_bool(const std::string& text);

// The installation record "velmor_installer.ini" in memory: the run's choices in
// "Settings" and one section per installed product. It is read at start-up (and
// its stored choices replace the command line's), pruned of products that are no
// longer there, merged with the record already in the installation and written
// once at the end. The UI test configuration is read through it as well.
class InstallationConfigData {
 public:
  // An empty record for the run; the context must outlive it. The context gives the installation date written
  // into product sections and the file system the record's paths are read and
  // written through (paths keep the run's platform form).
  explicit InstallationConfigData(Options& options,
                                  const platform::Context& context = platform::machine());

  Options& options;
  std::string platform;  // the run's platform word, from the options record
  IniFile data;

  // Without a path: reads the record beside the executable (`exe_dir`), when it
  // exists, and copies its choices into the options record. With a path: loads
  // that file into the record and nothing else. True when a file was read.
  bool read_config_file(const std::optional<std::string>& path = std::nullopt);

  // Loads the UI test configuration when the file exists; always true.
  bool read_test_config_file(const std::string& path);

  // Loads the file and copies every "Settings" key it holds into its options
  // field, replacing the command line's value: local_install, destination_dir
  // (target_dir), installer_dir, proxy_host, proxy_user, proxy_pass (Base64,
  // decoded; left alone when not valid Base64), remove_temp, temporary_dir
  // (temp_dir), allow_feedback, and program_folder on Windows only. A boolean
  // key holding another word is left alone. False when the file could not be read.
  bool update_options_with_config_data(const std::string& path);

  // A key's value; none when the key is absent or holds "None". The boolean keys
  // (local_install, remove_temp, allow_feedback) give "True" or "False" (none for
  // a word that is not a boolean) and proxy_pass gives the decoded password.
  std::optional<std::string> get_config_data(const std::string& section,
                                             const std::string& key) const;
  std::optional<std::string> get_config_data(const std::string& section, const std::string& key,
                                             const IniFile& record) const;
  // A key's value read as a boolean; none when absent, "None" or not a boolean word.
  std::optional<bool> get_config_bool(const std::string& section, const std::string& key) const;

  // The titles of a product's installed packages; empty when the product has no
  // `components` or it is not a valid list literal.
  std::vector<std::string> get_components(const std::string& product) const;

  // The products still installed, in the record's order: those whose marker file
  // (their `instanceguid`, else the fixed marker below `target_dir`) exists. The
  // section of a product whose marker is gone is removed, so the next write drops
  // it. A section without `instanceguid` is kept, unreported, while no target
  // directory is known, since its marker cannot be looked for. A pruned section
  // is not brought back by a later merge of the record it came from. A section
  // whose name is no product key of the catalogue (`options.doc`; without one, no
  // plain key) is never reported, and stays in the record untouched.
  std::vector<std::string> get_installed_product();

  // The product's marker file: its `instanceguid`, else the fixed marker joined to
  // `install_dir` (default: the options record's `target_dir`); empty when neither.
  std::string get_instanceguid_path(const std::string& product,
                                    const std::optional<std::string>& install_dir = std::nullopt) const;

  // The last `version` and `build` seen walking the sections in order, stopping
  // once both were seen; empty texts for what was never seen.
  std::pair<std::string, std::string> get_existing_install_ver_and_build_num() const;

  // The "Settings" `destination_dir`, or none.
  std::optional<std::string> get_install_directory() const;

  // Where the record will be written: "velmor_installer.ini" in the "installer"
  // directory below the target when that directory exists (merging the record
  // already there first), else beside the executable.
  std::string get_ini_file();

  // Sets a key to the value; a none value leaves the key as it is.
  void set_config_data(const std::string& section, const std::string& key,
                       const std::optional<std::string>& value);
  // Sets a boolean key to "True" or "False".
  void set_config_bool(const std::string& section, const std::string& key, bool value);

  // Fills "Settings" from the options record. Fields that are none leave the
  // stored value; the proxy password is never stored (any stored one is removed).
  void set_installation_settings();
  // Fills the product sections from the install selection: every entry anew, or in
  // update mode the new packages of each entry appended to what is recorded.
  void set_installed_component_settings();
  // Creates or completes the section of a newly installed product.
  void set_new_component_install_info(const std::string& section,
                                      const InstallSelectionEntry& entry);

  // Adds the sections of the record at `path` that this record lacks, without any
  // `proxy_pass` and without the sections `get_installed_product` pruned. False when the file exists but could not be read whole.
  bool merge_config_data(const std::string& path);

  // Merges, completes and writes the record so that an existing record is only
  // ever replaced by a complete new one. False (with `write_error()`) when the
  // record could not be written; an existing record is then left as it was, also
  // when it could not be read for merging.
  bool write_config_file();

  // "path:line: problem" lines of everything that could not be read in the files
  // loaded so far, for the log.
  const std::vector<std::string>& read_problems() const { return read_problems_; }
  // Why the last `write_config_file` failed; empty after a success.
  const std::string& write_error() const { return write_error_; }
  // Where the last successful `write_config_file` wrote the record; empty before.
  const std::string& written_path() const { return written_path_; }

  // Called while the new record file is being written (for tests that stop a
  // writer half-way).
  WriteProgressHook write_progress_hook;

 private:
  // read: the whole file; partial: cut short (size limit or read error), what was
  // read is loaded; missing: no such file; unreadable: it could not be opened.
  enum class LoadOutcome { read, partial, missing, unreadable };
  // Reads an INI file into `into`, noting its problems.
  LoadOutcome load(const std::string& path, IniFile& into, BareKeys bare_keys = BareKeys::refused);
  std::string choose_ini_file(bool& merged);

  const platform::Context& context_;
  std::unordered_set<std::string> pruned_;  // sections dropped because their product is gone
  std::vector<std::string> read_problems_;
  std::string write_error_;
  std::string written_path_;
};

}  // namespace velmor
