#include "engine/record/installation_record.h"

#include "engine/platform/link_check.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/catalogue/product_names.h"
#include "engine/files/product_locations.h"
#include "engine/record/list_literal.h"
#include "engine/util/text_util.h"

namespace velmor {
namespace {

bool is_boolean_key(const std::string& key) {
  return key == "local_install" || key == "remove_temp" || key == "allow_feedback";
}

bool is_base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Whole groups of four from the alphabet, with "=" only as the last one or two
// characters. OpenSSL's decoder alone is too lenient: it skips blanks and takes
// "-" as the end of the data, ignoring what follows.
bool is_standard_base64(const std::string& text) {
  if (text.size() % 4 != 0) return false;
  std::size_t data_end = text.size();
  while (data_end > 0 && text.size() - data_end < 2 && text[data_end - 1] == '=') --data_end;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data_end), is_base64_alphabet);
}

}  // namespace

std::optional<std::string> decode_base64(const std::string& text) {
  // Blanks around the value are gone already; anything outside the alphabet,
  // bad padding or a length that is not a whole number of groups is refused.
  if (!is_standard_base64(text)) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 3, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return std::nullopt;
  EVP_DecodeInit(ctx);
  int len = 0;
  int total = 0;
  bool ok = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size())) >= 0;
  total = len;
  if (ok) {
    ok = EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &len) == 1;
    total += len;
  }
  EVP_ENCODE_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<size_t>(total));
  return out;
}

std::optional<bool> parse_config_bool(const std::string& text) {
  const std::string word = to_lower_ascii(text);
  if (word == "1" || word == "yes" || word == "true" || word == "on") return true;
  if (word == "0" || word == "no" || word == "false" || word == "off") return false;
  return std::nullopt;
}

InstallationConfigData::InstallationConfigData(Options& options_record,
                                               const platform::Context& context)
    : options(options_record), platform(options_record.platform), context_(context) {}

InstallationConfigData::LoadOutcome InstallationConfigData::load(const std::string& path,
                                                                 IniFile& into, BareKeys bare_keys) {
  if (!context_.files->exists(path)) return LoadOutcome::missing;
  IniReadResult r = read_ini_file(context_.files->host_path(path), bare_keys);
  if (!r.opened) {
    read_problems_.push_back(path + ": " + r.error);
    return LoadOutcome::unreadable;
  }
  bool whole = r.error.empty();
  for (const auto& p : r.problems) {
    read_problems_.push_back(describe_ini_problem(path, p));
    if (p.line == 0) whole = false;  // the file was cut off at the size limit
  }
  if (!r.error.empty()) read_problems_.push_back(r.error);
  into = std::move(r.ini);
  return whole ? LoadOutcome::read : LoadOutcome::partial;
}

bool InstallationConfigData::read_config_file(const std::optional<std::string>& path) {
  if (!path) return update_options_with_config_data(join_install_path(platform, options.exe_dir, INI_FILE));
  const LoadOutcome outcome = load(*path, data);
  return outcome == LoadOutcome::read || outcome == LoadOutcome::partial;
}

bool InstallationConfigData::read_test_config_file(const std::string& path) {
  load(path, data, BareKeys::allowed);
  return true;
}

bool InstallationConfigData::update_options_with_config_data(const std::string& path) {
  if (!read_config_file(path)) return false;
  auto text = [&](const char* key, std::optional<std::string>& field) {
    if (auto v = get_config_data(SECTION, key)) field = *v;
  };
  auto flag = [&](const char* key, bool& field) {
    if (auto v = get_config_bool(SECTION, key)) field = *v;
  };
  flag("local_install", options.local_install);
  text("destination_dir", options.target_dir);
  text("installer_dir", options.installer_dir);
  text("proxy_host", options.proxyhost);
  text("proxy_user", options.proxyuser);
  text("proxy_pass", options.proxypass);
  flag("remove_temp", options.remove_temp);
  text("temporary_dir", options.temp_dir);
  flag("allow_feedback", options.allow_feedback);
  if (platform == "windows") text("program_folder", options.program_folder);
  return true;
}

std::optional<std::string> InstallationConfigData::get_config_data(const std::string& section,
                                                                   const std::string& key) const {
  return get_config_data(section, key, data);
}

std::optional<std::string> InstallationConfigData::get_config_data(const std::string& section,
                                                                   const std::string& key,
                                                                   const IniFile& record) const {
  auto value = record.get(section, key);
  if (!value || *value == "None") return std::nullopt;
  const std::string k = to_lower_ascii(key);
  if (is_boolean_key(k)) {
    auto b = parse_config_bool(*value);
    if (!b) return std::nullopt;
    return std::string(*b ? "True" : "False");
  }
  if (k == "proxy_pass") return decode_base64(*value);
  return value;
}

std::optional<bool> InstallationConfigData::get_config_bool(const std::string& section,
                                                            const std::string& key) const {
  auto value = data.get(section, key);
  if (!value) return std::nullopt;
  return parse_config_bool(*value);
}

std::vector<std::string> InstallationConfigData::get_components(const std::string& product) const {
  auto value = get_config_data(product, "components");
  return value ? read_list_literal(*value) : std::vector<std::string>{};
}

std::vector<std::string> InstallationConfigData::get_installed_product() {
  std::vector<std::string> installed;
  std::vector<std::string> gone;
  for (const auto& name : data.section_names()) {
    if (name == SECTION) continue;
    // A section that names no product of the catalogue (or, before one is loaded,
    // no plain product key) is no installed product: its name would otherwise
    // become a directory to look in and to remove. It stays in the record as it is.
    if (options.doc != nullptr ? !is_known_product_key(options.doc, name) : !is_plain_product_key(name)) continue;
    // A section whose marker path cannot be formed (no marker of its own and no
    // fixed one, or no target directory yet) cannot be checked: it is kept, since
    // dropping it would lose the product from the next record.
    const std::string marker = get_instanceguid_path(name);
    if (marker.empty()) continue;
    if (context_.files->exists(marker))
      installed.push_back(name);
    else
      gone.push_back(name);
  }
  data.remove_sections(gone);
  pruned_.insert(gone.begin(), gone.end());
  return installed;
}

std::string InstallationConfigData::get_instanceguid_path(
    const std::string& product, const std::optional<std::string>& install_dir) const {
  auto own = get_config_data(product, "instanceguid");
  if (own && !own->empty()) return *own;
  const auto& dir = install_dir ? install_dir : options.target_dir;
  auto fixed = velmor::get_instanceguid_path(product, platform);
  if (fixed && dir) return join_install_path(platform, *dir, *fixed);
  return "";
}

std::pair<std::string, std::string> InstallationConfigData::get_existing_install_ver_and_build_num()
    const {
  std::optional<std::string> version, build;
  for (const auto& s : data.sections()) {
    if (auto v = data.get(s.name, "version")) version = *v;
    if (auto b = data.get(s.name, "build")) build = *b;
    if (version && build) break;
  }
  return {version.value_or(""), build.value_or("")};
}

std::optional<std::string> InstallationConfigData::get_install_directory() const {
  return get_config_data(SECTION, "destination_dir");
}

std::string InstallationConfigData::choose_ini_file(bool& merged) {
  merged = true;
  if (options.target_dir) {
    const std::string installer = join_install_path(platform, *options.target_dir, "installer");
    if (context_.files->is_directory(installer)) {
      const std::string path = join_install_path(platform, installer, INI_FILE);
      if (context_.files->exists(path)) merged = merge_config_data(path);
      return path;
    }
  }
  return join_install_path(platform, options.exe_dir, INI_FILE);
}

std::string InstallationConfigData::get_ini_file() {
  bool merged = false;
  return choose_ini_file(merged);
}

void InstallationConfigData::set_config_data(const std::string& section, const std::string& key,
                                             const std::optional<std::string>& value) {
  if (value) data.set(section, key, *value);
}

void InstallationConfigData::set_config_bool(const std::string& section, const std::string& key,
                                             bool value) {
  data.set(section, key, value ? "True" : "False");
}

void InstallationConfigData::set_installation_settings() {
  data.add_section(SECTION);
  set_config_bool(SECTION, "local_install", options.local_install);
  set_config_data(SECTION, "destination_dir", options.target_dir);
  set_config_data(SECTION, "installer_dir", options.installer_dir);
  set_config_data(SECTION, "proxy_host", options.proxyhost);
  set_config_data(SECTION, "proxy_user", options.proxyuser);
  set_config_bool(SECTION, "remove_temp", options.remove_temp);
  set_config_data(SECTION, "temporary_dir", options.temp_dir);
  set_config_bool(SECTION, "allow_feedback", options.allow_feedback);
  if (platform == "windows") set_config_data(SECTION, "program_folder", options.program_folder);
  // A password read from an old record must not survive into the new one.
  data.remove_key(SECTION, "proxy_pass");
}

void InstallationConfigData::set_installed_component_settings() {
  for (const auto& entry : options.install_dict) {
    if (!options.update_mode) {
      set_new_component_install_info(entry.product, entry);
      continue;
    }
    if (entry.packages.empty() && entry.packages_name.empty()) continue;
    if (!data.has_section(entry.product)) {
      set_new_component_install_info(entry.product, entry);
      continue;
    }
    std::vector<std::string> components = get_components(entry.product);
    for (const auto& title : entry.packages_name) {
      if (std::find(components.begin(), components.end(), title) == components.end())
        components.push_back(title);
    }
    data.set(entry.product, "components", format_list_literal(components));
    data.set(entry.product, "install_date", context_.today());
  }
}

void InstallationConfigData::set_new_component_install_info(const std::string& section,
                                                            const InstallSelectionEntry& entry) {
  data.add_section(section);
  data.set(section, "product_name", entry.title);
  data.set(section, "version", options.version);
  data.set(section, "build", options.build);
  // Without a marker of its own the product is found by its fixed marker when
  // the record is read; a marker path of the bare target directory would make it
  // look installed for as long as the directory exists.
  if (options.target_dir && !entry.instanceguid.empty())
    data.set(section, "instanceguid",
             join_install_path(platform, *options.target_dir, entry.instanceguid));
  data.set(section, "install_date", context_.today());
  data.set(section, "components", format_list_literal(entry.packages_name));
}

bool InstallationConfigData::merge_config_data(const std::string& path) {
  IniFile other;
  const LoadOutcome outcome = load(path, other);
  if (outcome == LoadOutcome::missing) return true;
  for (const auto& s : other.sections()) {
    if (data.has_section(s.name)) continue;
    // The record being merged is usually the one read at start-up.
    if (pruned_.count(s.name)) continue;
    data.add_section(s.name);
    for (const auto& [key, value] : s.entries) {
      if (key == "proxy_pass") continue;
      data.set(s.name, key, value);
    }
  }
  return outcome == LoadOutcome::read;
}

bool InstallationConfigData::write_config_file() {
  // An "installer" directory of the target that is a link is never written
  // through: the record would land wherever it points.
  if (options.target_dir) {
    const std::string installer = join_install_path(platform, *options.target_dir, "installer");
    if (platform::is_link(context_.files->host_path(installer))) {
      write_error_ = installer + " is a link; the record is never written through a link";
      return false;
    }
  }
  bool merged = false;
  const std::string path = choose_ini_file(merged);
  if (!merged) {
    // Writing now would replace the existing record by one without the parts
    // that could not be read.
    write_error_ = "cannot read the existing installation record " + path + " to merge it";
    return false;
  }
  set_installation_settings();
  set_installed_component_settings();
  std::string problem;
  auto text = data.to_text(&problem);
  if (!text) {
    write_error_ = "cannot write " + path + ": " + problem;
    return false;
  }
  if (!write_file_atomically(context_.files->host_path(path), *text, write_error_, write_progress_hook))
    return false;
  written_path_ = path;
  return true;
}

}  // namespace velmor
