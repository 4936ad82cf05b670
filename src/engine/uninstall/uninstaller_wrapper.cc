/*
 * Works out what is installed in a directory, which of it has to go, asks the user and runs an
 * Uninstaller for each chosen product. The constructor settles the source of knowledge once: the
 * installation record if it names a known product, otherwise the catalogue's markers. Both entry
 * points, for the command line and the wizard, then follow the same path from
 * get_existing_install_product through get_uninstall_product_list and the question to
 * do_uninstall. They differ in how they treat a refusal and in what they clean up afterwards.
 */
#include "engine/uninstall/uninstaller_wrapper.h"

#include <algorithm>
#include <filesystem>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_names.h"
#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/contained_tree.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/uninstall/removal_guard.h"
#include "engine/uninstall/shared_markers.h"
#include "engine/uninstall/uninstall_names.h"
#include "engine/uninstall/uninstaller.h"

namespace velmor {
namespace {

// Returned when an automatic uninstall gets no yes, whether the user refused or there is no user
// interface to ask.
constexpr const char* DECLINED_AUTO_UNINSTALL =
    "Cannot install on top of an existing install, terminating process.";

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void drop(std::vector<std::string>& keys, const std::string& key) {
  keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

}  // namespace

UninstallerWrapper::UninstallerWrapper(Options& options_, std::string existing_install_dir_,
                                       ConsoleLogger& logger_, LogFile* logfile_, FrontEnd gui_,
                                       UninstallParent* parent_, UninstallHost host)
    : options(options_),
      existing_install_dir(std::move(existing_install_dir_)),
      logger(logger_),
      logfile(logfile_),
      gui(gui_),
      parent(parent_),
      host_(std::move(host)),
      log_{logger_, logfile_} {
  config_file = join_install_path(options.platform, join_install_path(options.platform, existing_install_dir, "installer"), INI_FILE);
  // Without a record existing_version and existing_build_number stay empty. They then differ from
  // any non-empty version in the options, so is_different_version_and_build_number() is true and
  // all installed products are candidates for removal.
  if (!exists_on_disk(config_file)) return;
  existing_config_data.emplace(options);
  // A record that is empty, cannot be read or names no product of the catalogue
  // (tampered, or cut short) says nothing about the installation: the
  // catalogue's markers find it instead, so nothing installed goes unnoticed.
  use_config_file = existing_config_data->read_config_file(config_file) && names_a_product(*existing_config_data);
  if (!use_config_file) {
    log_.info("The installation record " + config_file +
              " names no product of this release; the installation is looked for by its marker files.");
    existing_config_data.reset();
    return;
  }
  // Read only from an accepted record, so a rejected one can't influence the choice between
  // replacing a different release and removing selected products.
  std::tie(existing_version, existing_build_number) = existing_config_data->get_existing_install_ver_and_build_num();
}

// SECTION is passed over because it is not a product's section; one other section with a known
// product key is enough.
bool UninstallerWrapper::names_a_product(const InstallationConfigData& record) const {
  for (const std::string& name : record.data.section_names())
    if (name != SECTION && is_known_product_key(options.doc, name)) return true;
  return false;
}

// The error_code overload turns a path that can't be examined into false instead of an exception.
bool UninstallerWrapper::exists_on_disk(const std::string& path) const {
  std::error_code error;
  return std::filesystem::is_regular_file(host_.context.files->host_path(path), error);
}

std::string UninstallerWrapper::product_dir(const std::string& key) const {
  return join_install_path(options.platform, existing_install_dir,
                           get_product_install_dir(key, options.platform));
}

std::string UninstallerWrapper::catalogue_name(const std::string& key) const {
  return options.doc != nullptr ? product_display_name(*options.doc, key) : key;
}

// A record without a path for `key` falls through to the catalogue. The result is empty when
// neither source knows the product, and the Uninstaller then gets no marker.
std::optional<std::string> UninstallerWrapper::marker_of(const std::string& key) const {
  if (use_config_file && existing_config_data) {
    const std::string path = existing_config_data->get_instanceguid_path(key, existing_install_dir);
    if (!path.empty()) return path;
  }
  if (options.doc != nullptr) {
    const pugi::xml_node node = options.doc->get_product_node(key);
    if (node) return options.doc->get_element_value(node, "instanceguid");
  }
  return std::nullopt;
}

std::vector<std::string> UninstallerWrapper::get_existing_install_product() {
  if (use_config_file && existing_config_data) return existing_config_data->get_installed_product();
  std::vector<std::string> installed;
  if (options.doc == nullptr) return installed;
  // A product without a marker in the catalogue can't be detected this way and is left out. The
  // contains test keeps a key listed twice from being returned twice.
  for (const std::string& key : options.doc->get_product_list()) {
    const pugi::xml_node node = options.doc->get_product_node(key);
    const auto marker = options.doc->get_element_value(node, "instanceguid");
    if (marker && !marker->empty() &&
        exists_on_disk(join_install_path(options.platform, existing_install_dir, *marker)) &&
        !contains(installed, key))
      installed.push_back(key);
  }
  return installed;
}

// One difference is enough: the same version with another build number counts as a different
// release.
bool UninstallerWrapper::is_different_version_and_build_number() const {
  return existing_version != options.version || existing_build_number != options.build;
}

bool UninstallerWrapper::is_tavrel_100() const { return velmor::is_tavrel_100(existing_version); }

std::vector<std::string> UninstallerWrapper::get_uninstall_product_list(
    const std::vector<std::string>& existing) const {
  // An absent and an empty request both mean all products of the catalogue.
  std::vector<std::string> request = options.uninstall.value_or(std::vector<std::string>{});
  if (request.empty() && options.doc != nullptr) request = options.doc->get_product_list();

  std::vector<std::string> keys;
  // For a different release the request is ignored. With sylvar and lumetra installed and only
  // sylvar requested, both are listed; for the same release only sylvar is. In that second case
  // the order follows the request, and repeated keys are dropped.
  if (is_different_version_and_build_number()) {
    keys = existing;
  } else {
    for (const std::string& key : request)
      if (contains(existing, key) && !contains(keys, key)) keys.push_back(key);
  }
  // Both editions share one directory and their markers: the web-edition marker
  // tells which is there.
  const std::string web_marker = join_install_path(
      options.platform, product_dir("lumetra"), get_web_edition_hidden_file(options.platform));
  // The callback tells whether a product has its own installed-files list, a hint that is
  // available only outside Windows, where it returns false for every key.
  return keep_installed_of_shared_markers(
      keys, options.doc, options.platform, exists_on_disk(web_marker), [this](const std::string& key) {
        return !is_windows(options.platform) &&
               exists_on_disk(join_install_path(options.platform, product_dir(key), installed_files_list_name(key)));
      });
}

// Gives exactly one title per key, in the same order; do_uninstall relies on this when it pairs
// the two lists by index. An empty name in the record is replaced by the catalogue's.
std::vector<std::string> UninstallerWrapper::get_product_title_list(
    const std::vector<std::string>& keys) const {
  std::vector<std::string> titles;
  for (const std::string& key : keys) {
    std::optional<std::string> title;
    if (use_config_file && existing_config_data)
      title = existing_config_data->get_config_data(key, "product_name");
    titles.push_back(title && !title->empty() ? *title : catalogue_name(key));
  }
  return titles;
}

std::string UninstallerWrapper::get_uninstall_message(const std::vector<std::string>& keys,
                                                      bool auto_uninstall) const {
  const std::string list = format_product_title_to_list_item(get_product_title_list(keys));
  std::string text;
  if (!auto_uninstall) text = format_message("uninstall_products", {list});
  else if (is_different_version_and_build_number()) text = format_message("existing_install_diff_version");
  else text = format_message("existing_install", {list});
  // Added before the 10.0 note, so the prompt suffix stands next to the question and not at the
  // end of the longer text.
  if (gui == FrontEnd::command_line) text += " [y/n]";
  if (is_tavrel_100())
    text += format_message("uninstall_tavrel_10_0", {existing_version, existing_install_dir});
  return text;
}

// A declined automatic uninstall is an error, since the installation that follows can't go ahead;
// a declined `--uninstall` is a success that removed nothing.
std::pair<bool, std::string> UninstallerWrapper::run_command_line_uninstall(bool auto_uninstall) {
  const std::vector<std::string> existing = get_existing_install_product();
  // This changes the caller's options: afterwards options.uninstall holds a value, which the loop
  // over the names below depends on.
  if (!options.uninstall || options.uninstall->empty()) options.uninstall = existing;
  std::vector<std::string> keys = get_uninstall_product_list(existing);

  if (existing.empty()) {
    std::vector<std::string> names;
    for (const std::string& key : *options.uninstall) names.push_back(catalogue_name(key));
    return {false, format_message("no_existing_installation",
                                  {format_product_title_to_string(names), existing_install_dir})};
  }
  // Products exist, but none of those requested is among them: success, without asking.
  if (keys.empty()) return {true, ""};

  // Built before "sylvar" is dropped from the keys, so the user still sees it among the products
  // that will go.
  const std::string question = get_uninstall_message(keys, auto_uninstall);
  // On Windows the Lumetra uninstaller removes "sylvar" too, so running a separate uninstaller for
  // it would be redundant.
  if (is_windows(options.platform) && contains(keys, "sylvar") &&
      (contains(keys, "lumetra") || contains(keys, "lumetra_free")))
    drop(keys, "sylvar");

  // The question is logged with its assumed answer, so the log shows what was agreed to without a
  // prompt.
  if (options.force) {
    log_.info(question + " y");
  } else {
    Question ask;
    ask.text = question;
    ask.default_answer = Answer::no;
    ask.suffix = YesNoSuffix::hidden;  // the text carries it, before any 10.0 note
    ask.message_key = auto_uninstall ? (is_different_version_and_build_number()
                                            ? "existing_install_diff_version"
                                            : "existing_install")
                                     : "uninstall_products";
    // A missing user interface is treated like a refusal, so nothing is removed without a yes or
    // `force`.
    if (host_.ui == nullptr || host_.ui->ask(ask) != Answer::yes) {
      if (auto_uninstall) return {false, DECLINED_AUTO_UNINSTALL};
      return {true, ""};
    }
  }

  auto result = do_uninstall(keys);
  // Whether any product is left is asked of the installation itself: the Lumetra
  // uninstaller on Windows takes "sylvar" with it, and both Lumetra editions are
  // found by one marker when there is no record.
  if (result.first && !auto_uninstall && get_existing_install_product().empty())
    cleanup_installer_dir();
  return result;
}

// False stops the wizard: no user interface, a refusal or a failed removal. An installation with
// nothing to remove gives true without a question.
bool UninstallerWrapper::run_gui_uninstall(bool auto_uninstall) {
  const std::vector<std::string> existing = get_existing_install_product();
  const std::vector<std::string> keys = get_uninstall_product_list(existing);
  if (existing.empty() || keys.empty()) return true;

  log_.debug(">>> Existing install:");
  for (const std::string& key : existing) log_.debug("\tProduct : " + key);
  log_.debug("\tVersion : " + existing_version);
  log_.debug("\tBuild : " + existing_build_number);

  if (host_.ui == nullptr) return false;
  Question ask;
  ask.text = get_uninstall_message(keys, auto_uninstall);
  ask.default_answer = Answer::yes;
  ask.message_key = "question_message_box";
  if (host_.ui->ask(ask) != Answer::yes) return false;

  const auto [ok, text] = do_uninstall(keys);
  if (!ok) {
    host_.ui->show(get_message("critical_message_box").type, text);
    return false;
  }
  // The existing version and build were read in the constructor, so this test still describes the
  // old release although its products are gone by now.
  if (is_different_version_and_build_number()) {
    // The record and installer copy of the other release go with it.
    const std::string local = host_.context.files->host_path(existing_install_dir);
    std::string error;
    // The guard is asked before the tree is opened. A refusal is only logged and the wizard still
    // goes on, because the products themselves have been removed.
    if (auto refusal = refuse_uninstall_target(local, host_.context.files->host_path(config_file),
                                               host_.context.environment)) {
      log_.info("Nothing is removed below '" + existing_install_dir + "': " + *refusal + ".");
    } else if (auto tree = ContainedTree::open(local, error)) {
      tree->remove_tree("installer");
    }
  }
  return true;
}

// Not a transaction: products removed before a failure stay removed, and the later ones are not
// tried.
std::pair<bool, std::string> UninstallerWrapper::do_uninstall(const std::vector<std::string>& keys) {
  const std::vector<std::string> titles = get_product_title_list(keys);
  std::vector<std::string> removed;  // parts removed with the product they belong to
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A key can be both a listed product and a part of an earlier one. If keys are {A, B} and
    // removing A also took its part B, B is skipped here, as a second attempt would find nothing
    // to remove.
    if (contains(removed, keys[i])) continue;
    Uninstaller uninstaller(options, keys[i], existing_version, existing_install_dir, logger,
                            logfile, gui, host_, marker_of(keys[i]), titles[i]);
    auto [ok, text] = uninstaller.uninstall();
    if (!ok) {
      return {false, text + "\nPlease remove '" + product_dir(keys[i]) +
                         "' manually or select a different target install directory."};
    }
    removed.insert(removed.end(), uninstaller.removed_parts().begin(), uninstaller.removed_parts().end());
  }
  return {true, ""};
}

// Without a parent nothing happens. The record pointer is null when the record was missing or
// rejected, and it points into this object, so it is valid only while the wrapper lives.
void UninstallerWrapper::cleanup_installer_dir() {
  if (parent == nullptr) return;
  parent->cleanup_installer_dir(existing_install_dir,
                                existing_config_data ? &*existing_config_data : nullptr);
}

}  // namespace velmor
