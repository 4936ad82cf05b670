#include "engine/catalogue/product_contents.h"

#include <cstring>
#include <limits>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

std::string value_of(pugi::xml_node element) { return std::string(trim(element.text().get())); }

// Element names compared by their first letter first: most elements of a product
// (paths, file names, checksums) are none of those wanted.
bool named(const char* name, const char* wanted) { return name[0] == wanted[0] && std::strcmp(name, wanted) == 0; }

void add_size(const Parser& doc, std::uint64_t& total, std::uint64_t bytes) {
  // The document's totals were checked when it was parsed; a file counted by two
  // packages (one inside the other) must still not wrap around silently.
  if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
    throw CatalogueError(doc.document_name(), "the file sizes add up to more than 64 bits can hold");
  total += bytes;
}

}  // namespace

ProductContents read_product_contents(const Parser& doc, pugi::xml_node product) {
  ProductContents contents;
  // The packages enclosing the element visited (indexes into contents.packages),
  // innermost last: an element counts for every one of them, as each package's own
  // query would find it.
  std::vector<std::size_t> open;
  std::vector<char> has_title;  // per package: its first `title` was seen (its value may be empty)
  // The `file` being walked: its sizes are those of its first `size` and
  // `install_size` elements, and count for the packages open when it began.
  pugi::xml_node file;
  std::size_t file_packages = 0;
  bool file_has_size = false;
  bool file_has_install_size = false;
  auto add_to_file_packages = [&](std::uint64_t PackageContents::*field, std::uint64_t bytes) {
    for (std::size_t i = 0; i < file_packages; ++i) add_size(doc, contents.packages[open[i]].*field, bytes);
  };

  auto visit = [&](pugi::xml_node node) {
    const char* name = node.name();
    if (named(name, "description")) {
      const bool wanted_by_package = [&] {
        for (const std::size_t p : open)
          if (!contents.packages[p].description) return true;
        return false;
      }();
      if (contents.description && !wanted_by_package) return;
      const std::string value = value_of(node);
      if (!contents.description) contents.description = value;
      for (const std::size_t p : open)
        if (!contents.packages[p].description) contents.packages[p].description = value;
    } else if (named(name, "mutual_exclusive")) {
      contents.mutual_exclusive.push_back(value_of(node));
    } else if (named(name, "title")) {
      if (open.empty()) return;
      std::optional<std::string> value;
      for (const std::size_t p : open) {
        if (has_title[p]) continue;
        if (!value) value = value_of(node);
        contents.packages[p].title = *value;
        has_title[p] = 1;
      }
    } else if (named(name, "file")) {
      if (open.empty() || file) return;  // a file inside a file is refused by the parser
      file = node;
      file_packages = open.size();
      file_has_size = file_has_install_size = false;
    } else if (file && !file_has_size && named(name, "size")) {
      file_has_size = true;
      add_to_file_packages(&PackageContents::download_size, doc.size_value(node));
    } else if (file && !file_has_install_size && named(name, "install_size")) {
      file_has_install_size = true;
      add_to_file_packages(&PackageContents::install_size, doc.size_value(node));
    } else if (named(name, "package")) {
      PackageContents package;
      package.node = node;
      package.hidden = named(node.attribute("hide").as_string(), "True");
      open.push_back(contents.packages.size());
      contents.packages.push_back(std::move(package));
      has_title.push_back(0);
    }
  };
  auto leave = [&](pugi::xml_node node) {
    if (node == file) {
      // The parser refuses a file without a size; this raises its error.
      if (!file_has_size) add_to_file_packages(&PackageContents::download_size, doc.file_size(node));
      file = pugi::xml_node();
    }
    if (!open.empty() && contents.packages[open.back()].node == node) open.pop_back();
  };

  // Depth first, parents before their children, iterative (a deeply nested
  // document cannot exhaust the stack).
  pugi::xml_node cur = product.first_child();
  while (cur) {
    if (cur.type() == pugi::node_element) visit(cur);
    if (const pugi::xml_node child = cur.first_child()) {
      cur = child;
      continue;
    }
    leave(cur);
    pugi::xml_node next = cur.next_sibling();
    while (!next) {
      cur = cur.parent();
      if (!cur || cur == product) return contents;
      leave(cur);
      next = cur.next_sibling();
    }
    cur = next;
  }
  return contents;
}

}  // namespace velmor
