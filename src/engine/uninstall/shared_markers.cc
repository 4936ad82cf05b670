#include "engine/uninstall/shared_markers.h"

#include <algorithm>
#include <map>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/files/product_locations.h"

namespace velmor {

namespace {

std::string marker_of(const Parser* catalogue, const std::string& platform, const std::string& key) {
  if (catalogue != nullptr) {
    if (const pugi::xml_node node = catalogue->get_product_node(key))
      return catalogue->get_element_value(node, "instanceguid").value_or("");
  }
  return get_instanceguid_path(key, platform).value_or("");
}

enum class Edition { none, subscription, free };

// Lumetra's and device support's subscription or free edition, and a child
// product that of its parent in the catalogue (none: no catalogue is loaded).
Edition edition_of(const Parser* catalogue, const std::string& key) {
  std::string at = key;
  // A few steps up the parents: a catalogue whose parents form a ring ends here.
  for (int depth = 0; depth < 8 && !at.empty(); ++depth) {
    if (at == "lumetra" || at == "devices") return Edition::subscription;
    if (at == "lumetra_free" || at == "devices_free") return Edition::free;
    const pugi::xml_node node = catalogue != nullptr ? catalogue->get_product_node(at) : pugi::xml_node();
    if (!node) break;
    at = node.attribute("parent").as_string();
  }
  return Edition::none;
}

}  // namespace

std::vector<std::string> keep_installed_of_shared_markers(const std::vector<std::string>& keys,
                                                          const Parser* catalogue, const std::string& platform,
                                                          bool web_edition,
                                                          const std::function<bool(const std::string&)>& has_own_list) {
  std::map<std::string, std::vector<std::string>> by_marker;  // marker -> keys, in order
  for (const std::string& key : keys) {
    const std::string marker = marker_of(catalogue, platform, key);
    if (!marker.empty()) by_marker[marker].push_back(key);
  }
  const Edition shown = web_edition ? Edition::free : Edition::subscription;
  std::vector<std::string> dropped;
  for (const auto& [marker, group] : by_marker) {
    if (group.size() < 2) continue;
    std::vector<std::string> left;
    for (const std::string& key : group) {
      const Edition edition = edition_of(catalogue, key);
      if (edition == Edition::none || edition == shown) left.push_back(key);
    }
    if (left.empty()) left = group;  // none of the edition shown: let the lists decide
    std::string kept = left.front();
    if (left.size() > 1) {
      const auto listed = std::find_if(left.begin(), left.end(), has_own_list);
      if (listed != left.end()) kept = *listed;
    }
    for (const std::string& key : group)
      if (key != kept) dropped.push_back(key);
  }
  std::vector<std::string> result;
  for (const std::string& key : keys)
    if (std::find(dropped.begin(), dropped.end(), key) == dropped.end()) result.push_back(key);
  return result;
}

}  // namespace velmor
