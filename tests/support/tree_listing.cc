/*
 * Turns a directory tree into a map of plain texts, so that two states of it can be compared with
 * == and a subtree can be left out.
 */
#include "support/tree_listing.h"

#include "support/temp_dir.h"

namespace velmor::testing {

TreeListing list_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  TreeListing listing;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory() follows them and would report a link to a
    // directory as "dir".
    if (it->is_symlink()) {
      listing[rel] = "link->" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      listing[rel] = "dir";
    } else {
      listing[rel] = "file:" + read_file(it->path());
    }
  }
  return listing;
}

// The separator is part of the prefix: with `inside` "opt", the entries "opt" and "opt/x" go,
// while "optional" stays.
TreeListing outside_of(const TreeListing& listing, const std::string& inside) {
  TreeListing result;
  for (const auto& [path, what] : listing) {
    // Listed paths are joined with the system's separator; `inside` may be written with "/".
    const bool below = path.starts_with(inside + "/") ||
                       path.starts_with(inside + static_cast<char>(std::filesystem::path::preferred_separator));
    if (path != inside && !below) result[path] = what;
  }
  return result;
}

}  // namespace velmor::testing
