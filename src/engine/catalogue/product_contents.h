#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class Parser;

// One `package` element below a product, with what the component tree shows of it.
struct PackageContents {
  pugi::xml_node node;
  std::string title;                       // value of its first `title` element; empty when none
  std::optional<std::string> description;  // value of its first `description` element
  bool hidden = false;                     // its `hide` attribute is "True"
  std::uint64_t download_size = 0;         // sums over every `file` below it
  std::uint64_t install_size = 0;
};

// What a product element holds, read in one walk of its elements.
struct ProductContents {
  std::optional<std::string> description;     // value of the first `description` below it
  std::vector<std::string> mutual_exclusive;  // values of every `mutual_exclusive` below it
  std::vector<PackageContents> packages;      // every `package` below it, in document order
};

// Reads a product of the parsed catalogue. Each field is what the parser's own
// queries give (`get_element_value`, `get_element_values`, `get_element_node`,
// `download_size`, `install_size`) on the product or the package, including for
// elements nested in other packages, but the product's elements are visited once
// instead of once per query: a catalogue of thousands of products reads in one pass.
// Throws CatalogueError as the size queries do.
ProductContents read_product_contents(const Parser& doc, pugi::xml_node product);

}  // namespace velmor
