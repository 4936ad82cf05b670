/*
 * Decides which existing installations a service pack can be applied to. The version helpers split
 * a text such as "12.1sp2" into base and number, and get_sp_product_list supplies the id file for
 * each product key. The registry scan combines both: an instance must pass the version test, name
 * a known product and be confirmed by the id file on disk before it is grouped under its
 * directory.
 */
#include "engine/install/service_pack_targets.h"

#include <charconv>
#include <algorithm>
#include <set>

#include "engine/files/file_utils.h"
#include "engine/files/product_locations.h"
#include "engine/util/text_util.h"

namespace velmor {

std::string get_base_version(std::string_view version) {
  return std::string(version.substr(0, version.find("sp")));
}

// The whole rest after "sp" must be digits that fit a long: "12.1sp2" gives 2 and "12.1" gives 0,
// but "12.1sp" and "12.1sp2b" give none.
std::optional<long> get_sp_version(std::string_view version) {
  const std::size_t at = version.rfind("sp");
  if (at == std::string_view::npos) return 0;
  const std::string_view number = version.substr(at + 2);
  long value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
  return value;
}

bool is_valid_version(std::string_view installed, std::string_view service_pack) {
  if (get_base_version(installed) != get_base_version(service_pack)) return false;
  const auto installed_sp = get_sp_version(installed);
  const auto pack_sp = get_sp_version(service_pack);
  // The comparison is strict, so "12.1" (number 0) takes "12.1sp1", while "12.1sp1" does not take
  // it again. A number that cannot be read on either side means no.
  return installed_sp && pack_sp && *installed_sp < *pack_sp;
}

std::map<std::string, std::string> get_sp_product_list(const Parser& doc) {
  std::map<std::string, std::string> products;
  for (const pugi::xml_node product : doc.get_product_nodes())
    if (auto marker = doc.get_element_value(product, "instanceguid"))
      products.emplace(product.attribute("key").as_string(), *marker);
  return products;
}

DetectedInstallations get_existing_installation_from_windows_registry(
    const platform::Registry& registry, const platform::FileSystem& files,
    const std::map<std::string, std::string>& products, std::string_view sp_version) {
  static constexpr const char* kPaths[] = {
      "\\Software\\Velmor Corporation\\",
      "\\Software\\Wow6432Node\\Velmor Corporation\\",
      "Software\\Velmor Corporation\\",
      "Software\\Wow6432Node\\Velmor Corporation\\",
  };
  DetectedInstallations found;
  std::set<std::string> seen;
  for (const char* path : kPaths) {
    for (const platform::RegistryView view : {platform::RegistryView::view64, platform::RegistryView::view32}) {
      for (const std::string& product_key : registry.registry_subkeys(view, path)) {
        const std::string product_path = path + product_key;
        for (const std::string& instance : registry.registry_subkeys(view, product_path)) {
          // The same key can turn up under several of the four paths and in both views. The id is
          // noted before the other tests, ignoring case, so the first place where it is found
          // decides.
          if (!seen.insert(to_lower_ascii(instance)).second) continue;
          const std::string key = product_path + "\\" + instance;
          const auto version = registry.registry_value(view, key, "Version");
          const auto name = registry.registry_value(view, key, "DisplayName");
          if (!version || !name || !is_valid_version(*version, sp_version)) continue;
          const auto product = products.find(*name);
          if (product == products.end()) continue;
          const auto install_dir = registry.registry_value(view, key, "InstallDir");
          if (!install_dir) continue;
          // The file is looked up with the directory as registered; the lower-case form below
          // serves only for grouping.
          const std::string marker = join_install_path("windows", *install_dir, product->second);
          const std::string text = file_read(files.host_path(marker));
          // Without a line break find returns npos and the whole text is compared. This
          // comparison, unlike the one in `seen`, regards case.
          if (trim(text.substr(0, text.find('\n'))) != instance) continue;
          const std::string dir = to_lower_ascii(*install_dir);
          // A linear search over a vector rather than a map keeps the directories in the order
          // found. Two products registered under "C:\Velmor" and "c:\velmor" share one entry.
          auto entry = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == dir; });
          if (entry == found.end()) entry = found.insert(found.end(), {dir, {}});
          entry->second.push_back(product->first);
        }
      }
    }
  }
  return found;
}

}  // namespace velmor
