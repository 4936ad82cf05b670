#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor {

// A catalogue document that cannot be used. what() is "<document>: <reason>", where
// the document is the file path, or "XML text" for a document given as text, and the
// reason names the problem with its place: "line 3, column 7: Start-end tags mismatch".
// Callers that word their own message ("Could not parse %s: %s") use document() and
// reason().
class CatalogueError : public std::runtime_error {
 public:
  CatalogueError(const std::string& document, const std::string& reason);

  const std::string& document() const { return document_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string document_;
  std::string reason_;
};

// One parsed catalogue document: the release catalogue "release.xml", an installer
// catalogue, or a product description in an installer source directory. They share
// one vocabulary, and every look-up follows the same rules:
// - an element is looked up by name among ALL descendants of a node (or of the whole
//   document, dom()), in document order, never only among direct children;
// - the value of an element is the text of its first text child with leading and
//   trailing white space removed (empty when it has none);
// - an attribute that an element lacks reads as empty text.
//
// The constructor checks the document as a whole, so readers can rely on it. Besides
// well-formed XML (exactly one document element, no text outside it), it rejects with
// a CatalogueError naming the line and column:
// - an empty `url`, `xml_url`, `download_url`, `title`, `filename`, `size` or
//   `install_size` element;
// - a `product` without a non-empty `key` attribute, and a `product` inside another
//   `product` (products are siblings, so a look-up below one product never reaches
//   another product's packages);
// - a `package` without a `title`, a `file` without a `filename` or a `size`, and a
//   `file` inside another `file` (its sizes would count for both);
// - a `size` or `install_size` that is not a whole non-negative number of bytes that
//   fits in 64 bits ("12a", "-5", "1.5", "+3", overflow), and sizes whose document
//   total does not fit in 64 bits, so no sum below a node can overflow;
// - a `path` or `filename` that is absolute ("/x", "\x", "C:x") or has a ".." part,
//   because files named by a catalogue must stay inside the directory they belong to.
//
// A Parser can be moved but not copied; nodes handed out stay valid as long as the
// Parser (or the one it was moved into) lives. The const operations only read, so
// several threads may share one Parser.
class Parser {
 public:
  // Server kind ("internal", "external") -> URL use ("test", ...) -> URLs in document
  // order.
  using ServerMap = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

  // Parses the file named by `source` when such a file exists, otherwise `source`
  // itself as XML text. With `debug`, writes to `debug_out` the line
  // "DEBUG: Parsing <path>" (or "DEBUG: Parsing from string: " and the first 50
  // characters of the text) and, once the servers are known, the line
  // "DEBUG: Server dictionary parsed from XML:" followed by the map as indented JSON
  // (bytes that are not UTF-8 shown as U+FFFD).
  // Throws CatalogueError for an unreadable file and for a document the checks above
  // reject.
  explicit Parser(const std::string& source, bool debug = false,
                  std::ostream& debug_out = std::cout);

  // Parses `text` as XML text, always, and never as a file name: for documents
  // fetched from the network, whose content must not make the installer read a
  // local file (a server answering "/etc/shadow" gets an XML error, nothing more).
  // Debug output and errors as for text given to the constructor.
  static Parser from_text(const std::string& text, bool debug = false, std::ostream& debug_out = std::cout);

  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;
  ~Parser();

  // The parsed document; readers may search it directly.
  const pugi::xml_document& dom() const { return *doc_; }
  // The file path, or "XML text" when the document was given as text.
  const std::string& document_name() const { return document_name_; }
  // For every `server` element, its `type` -> the values of the `url` elements below
  // it grouped by their `type`. A later `server` of the same type replaces an earlier.
  const ServerMap& servers() const { return servers_; }

  // Value of the first `xml_url` / `download_url` in the document. When there is none,
  // throws InstallationError "Could not parse XML: " followed by the reason.
  std::string get_url() const;
  std::string get_download_url() const;

  // The URLs of one use for one server kind; empty when either is absent.
  std::vector<std::string> get_urls_by_types(std::string_view kind, std::string_view use) const;
  std::vector<std::string> get_internal_test_urls() const;  // "internal", "test"
  std::vector<std::string> get_external_test_urls() const;  // "external", "test"

  // Value of the first element of that name in the document; none when there is none.
  std::optional<std::string> get_success_url() const;
  std::optional<std::string> get_failure_url() const;
  std::optional<std::string> get_uninstall_url() const;
  std::optional<std::string> get_feedback_url() const;

  // Value of the first `webtrends_url` below the product element (possibly the text
  // "None", which callers treat as no address); none when there is none.
  std::optional<std::string> get_webtrends_url(pugi::xml_node product) const;

  // All elements of that name below the node, in document order.
  std::vector<pugi::xml_node> get_element_node(pugi::xml_node node, std::string_view name) const;
  // Value of the first element of that name below the node; none when there is none.
  std::optional<std::string> get_element_value(pugi::xml_node node, std::string_view name) const;
  // Values of all elements of that name below the node, in document order.
  std::vector<std::string> get_element_values(pugi::xml_node node, std::string_view name) const;

  // The attribute of the first element of that name in the document: empty text when
  // the element lacks it, none when the document has no such element.
  std::optional<std::string> get_attribute(std::string_view element, std::string_view attribute) const;

  // The `key` of every product, in document order.
  std::vector<std::string> get_product_list() const;
  // Every `product` element, in document order.
  const std::vector<pugi::xml_node>& get_product_nodes() const { return products_; }
  // Keys of the products whose `parent` attribute equals `key`, in REVERSE document
  // order. An empty key gives the top-level products (no or empty `parent`).
  std::vector<std::string> get_child_product_list(const std::string& key) const;
  // The first product with that key; a null node when there is none.
  pugi::xml_node get_product_node(const std::string& key) const;
  // The `name` attribute of that product (empty when it lacks one); none when there
  // is no such product.
  std::optional<std::string> get_product_desc_name(const std::string& key) const;
  // The first `package` below the node whose `title` value equals `title`; a null node
  // when there is none.
  pugi::xml_node get_package_node(pugi::xml_node node, std::string_view title) const;
  // The `title` values of all packages of that product, in document order; empty when
  // there is no such product.
  std::vector<std::string> get_packages_by_product(const std::string& key) const;

  // Sizes in bytes, checked at construction, so readers never parse numbers.
  // `size` of a `file` element.
  std::uint64_t file_size(pugi::xml_node file) const;
  // `install_size` of a `file` element; 0 when the file has none (product
  // descriptions in a source directory carry none).
  std::uint64_t file_install_size(pugi::xml_node file) const;
  // The bytes of a `size` or `install_size` element of this document.
  std::uint64_t size_value(pugi::xml_node size) const;
  // Sums of `file_size` / `file_install_size` over every `file` below the node (a
  // product or a package).
  std::uint64_t download_size(pugi::xml_node node) const;
  std::uint64_t install_size(pugi::xml_node node) const;
  // The size accessors throw CatalogueError only for elements the construction did
  // not check, such as elements of another document.

 private:
  enum class Source { file_or_text, text };
  Parser(Source kind, const std::string& source, bool debug, std::ostream& debug_out);

  // Raises the first problem the class comment lists; `text` is the parsed bytes,
  // used to turn node offsets into lines and columns.
  void check_document(std::string_view text) const;
  void index_products();
  std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b) const;
  void build_servers();

  std::string document_name_;
  std::unique_ptr<pugi::xml_document> doc_;
  ServerMap servers_;
  std::vector<pugi::xml_node> products_;
  std::unordered_map<std::string, pugi::xml_node> product_by_key_;
  std::unordered_map<std::string, std::vector<std::string>> children_by_parent_;  // document order
};

}  // namespace velmor
