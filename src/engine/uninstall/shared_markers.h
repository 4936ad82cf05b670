#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmor {

class Parser;

// Products whose catalogue marker file is one and the same (the subscription and
// free editions of Lumetra, of its 64-bit part and of device support) are all
// found by that one marker when no record names the installed ones; only one of
// them can be there.

// `keys` without the products that share their marker with another of `keys` and
// are not the one installed: of such a group only the products of the edition
// the web-edition marker shows stay (`web_edition` answers whether it is there),
// and when that leaves more than one (products of no edition), the first whose
// own installed-files list is there (`has_own_list`), else the first. A product's
// marker is the catalogue's, else the fixed one of older releases on `platform`.
// The order of `keys` is kept.
std::vector<std::string> keep_installed_of_shared_markers(const std::vector<std::string>& keys,
                                                          const Parser* catalogue, const std::string& platform,
                                                          bool web_edition,
                                                          const std::function<bool(const std::string&)>& has_own_list);

}  // namespace velmor
