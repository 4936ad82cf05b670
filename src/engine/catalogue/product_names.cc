#include "engine/catalogue/product_names.h"

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/formatting.h"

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

}  // namespace velmor
