#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velmor::testing {

// Every entry below a directory, by its path relative to it, with what it is:
// "dir", "file:<content>" or "link-><target>". Links are listed, never followed.
using TreeListing = std::map<std::string, std::string>;
TreeListing list_tree(const std::filesystem::path& root);

// The entries of `listing` whose path lies outside `inside` (a path relative to
// the listed root); for checking that nothing outside a directory changed.
TreeListing outside_of(const TreeListing& listing, const std::string& inside);

}  // namespace velmor::testing
