#pragma once

#include <string>
#include <vector>

namespace velmor {

class Parser;

// The display name (`name` attribute) of a product in the catalogue; the key itself when
// the catalogue has no such product or the product has no name.
std::string product_display_name(const Parser& catalogue, const std::string& key);

// The products' display names as `format_product_title_to_list_item` gives them, or with
// `no_list_item` only the display name of the last key (for a single product).
std::string concatenate_product_name(const Parser& catalogue, const std::vector<std::string>& keys,
                                     bool no_list_item = false);

}  // namespace velmor
