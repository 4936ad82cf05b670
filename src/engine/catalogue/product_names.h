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

// Whether `key` is one plain name that can name a product's directory: letters,
// digits, "_", "-" and ".", and neither "." nor "..".
bool is_plain_product_key(const std::string& key);

// Whether `key` names a product this installer may act on: a product of the
// catalogue (none: no catalogue is loaded), or one of the products of older
// releases whose marker files are fixed; always a plain name (above). A name from an installation record that
// is neither (a tampered section such as "lumetra/..") never names a directory.
bool is_known_product_key(const Parser* catalogue, const std::string& key);

}  // namespace velmor
