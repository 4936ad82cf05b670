// Product catalogues, read from text or from a file, with and without the debug
// lines. The constructor may raise only CatalogueError. On a document it
// accepted, every query runs; the size queries must not throw (the construction
// checked every size), the document's download size is the sum of its files'
// sizes, every product is found by its key and listed under its parent, every
// package title leads back to a package, and no path or file name leaves its
// directory.

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/files/path_check.h"
#include "fuzz_support.h"

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

std::uint64_t checked_size(const char* what, const std::function<std::uint64_t()>& query) {
  try {
    return query();
  } catch (const velmor::CatalogueError& e) {
    velmor::fuzz::fail(__FILE__, __LINE__, std::string(what) + " threw on an accepted document: " + e.what());
  }
}

void query_everything(const velmor::Parser& p) {
  for (auto get : {&velmor::Parser::get_url, &velmor::Parser::get_download_url}) {
    try {
      (void)(p.*get)();
    } catch (const velmor::InstallationError&) {
    }
  }
  for (const auto& [kind, uses] : p.servers())
    for (const auto& [use, urls] : uses) FUZZ_CHECK(p.get_urls_by_types(kind, use) == urls, "server URLs differ");
  (void)p.get_internal_test_urls();
  (void)p.get_external_test_urls();
  (void)p.get_success_url();
  (void)p.get_failure_url();
  (void)p.get_uninstall_url();
  (void)p.get_feedback_url();
  (void)p.get_attribute("release", "name");

  const pugi::xml_node root = p.dom();
  // Each file's size is its own: no `size` element counts for two files.
  std::uint64_t sum = 0;
  std::vector<pugi::xml_node> sizes_used;
  for (pugi::xml_node file : p.get_element_node(root, "file")) {
    const pugi::xml_node size = p.get_element_node(file, "size").front();
    FUZZ_CHECK(std::find(sizes_used.begin(), sizes_used.end(), size) == sizes_used.end(),
               "one size element counts for two files");
    sizes_used.push_back(size);
    sum += checked_size("file_size", [&] { return p.file_size(file); });
    (void)checked_size("file_install_size", [&] { return p.file_install_size(file); });
  }
  FUZZ_CHECK(checked_size("download_size", [&] { return p.download_size(root); }) == sum,
             "the document's download size is not the sum of its files");
  (void)checked_size("install_size", [&] { return p.install_size(root); });

  for (const char* name : {"path", "filename"})
    for (const std::string& value : p.get_element_values(root, name))
      FUZZ_CHECK(!velmor::relative_path_problem(value), "an accepted path leaves its directory: " + value);

  const std::vector<std::string> keys = p.get_product_list();
  FUZZ_CHECK(keys.size() == p.get_product_nodes().size(), "product keys and nodes differ in number");
  for (const std::string& key : keys) {
    const pugi::xml_node product = p.get_product_node(key);
    FUZZ_CHECK(product, "a product is not found by its key: " + key);
    FUZZ_CHECK(p.get_product_desc_name(key).has_value(), "a product has no description name");
    (void)p.get_webtrends_url(product);
    (void)checked_size("download_size", [&] { return p.download_size(product); });
    (void)checked_size("install_size", [&] { return p.install_size(product); });
    for (const std::string& title : p.get_packages_by_product(key)) {
      const pugi::xml_node package = p.get_package_node(product, title);
      FUZZ_CHECK(package, "a package is not found by its title: " + title);
      (void)checked_size("download_size", [&] { return p.download_size(package); });
      (void)checked_size("install_size", [&] { return p.install_size(package); });
    }
  }
  // Every product is listed under its parent (the top level for none), once per
  // product node: a repeated key is listed for each of its nodes.
  std::size_t listed = p.get_child_product_list("").size();
  std::vector<std::string> parents;
  for (const pugi::xml_node product : p.get_product_nodes()) {
    const std::string parent = product.attribute("parent").value();
    if (!parent.empty() && std::find(parents.begin(), parents.end(), parent) == parents.end()) {
      parents.push_back(parent);
      listed += p.get_child_product_list(parent).size();
    }
  }
  FUZZ_CHECK(listed == keys.size(), "products listed under their parents differ from the products");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  const bool debug = (mode & 1) != 0;
  // As text, a leading line break keeps the input from ever naming a file.
  const std::string source = (mode & 2) ? scratch().write("catalogue.xml", input) : "\n" + std::string(input);

  std::ostringstream debug_out;
  std::optional<velmor::Parser> parser;
  try {
    parser.emplace(source, debug, debug_out);
  } catch (const velmor::CatalogueError&) {
    return 0;
  }
  query_everything(*parser);
  const velmor::Parser moved(std::move(*parser));
  FUZZ_CHECK(moved.get_product_list().size() == moved.get_product_nodes().size(), "a moved parser lost products");
  return 0;
}
