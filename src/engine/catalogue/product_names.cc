/*
 * Turns product keys into names for display and decides which keys may be acted on. Both naming
 * functions go through the same lookup, so a missing catalogue name never leaves a gap in the
 * text. The key checks are layered: the spelling is tested first, then the catalogue, then the
 * fixed table.
 */
#include "engine/catalogue/product_names.h"

#include <algorithm>
#include <cctype>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/formatting.h"
#include "engine/files/product_locations.h"

namespace velmor {

std::string product_display_name(const Parser& catalogue, const std::string& key) {
  auto name = catalogue.get_product_desc_name(key);
  return name && !name->empty() ? *name : key;
}

std::string concatenate_product_name(const Parser& catalogue, const std::vector<std::string>& keys,
                                     bool no_list_item) {
  if (no_list_item) return keys.empty() ? std::string() : product_display_name(catalogue, keys.back());
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto& key : keys) names.push_back(product_display_name(catalogue, key));
  return format_product_title_to_list_item(names);
}

bool is_plain_product_key(const std::string& key) {
  // The unsigned char parameter keeps std::isalnum defined for bytes above 127. all_of is true for
  // an empty key, hence the separate test below; "a/b" fails on its slash.
  const bool plain = std::all_of(key.begin(), key.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
  return !key.empty() && plain && key != "." && key != "..";
}

bool is_known_product_key(const Parser* catalogue, const std::string& key) {
  // A key becomes a directory name: one plain name, whatever the catalogue says.
  if (!is_plain_product_key(key)) return false;
  if (catalogue != nullptr && catalogue->get_product_node(key)) return true;
  // The fixed table is the same on both platforms.
  return get_instanceguid_path(key, "linux").has_value();
}

}  // namespace velmor
