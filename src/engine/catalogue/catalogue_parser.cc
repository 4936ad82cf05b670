#include "engine/catalogue/catalogue_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/installation_error.h"
#include "engine/files/path_check.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

constexpr const char* kTextDocumentName = "XML text";
constexpr std::size_t kDebugTextLength = 50;

std::string value_of(pugi::xml_node element) { return std::string(trim(element.text().get())); }

// Visits the elements below `root` in document order (depth first, parents before
// their children) until `visit` returns true. Iterative, so a deeply nested
// document cannot exhaust the stack.
template <class Visit>
void for_each_descendant(pugi::xml_node root, Visit&& visit) {
  pugi::xml_node cur = root.first_child();
  while (cur) {
    if (cur.type() == pugi::node_element && visit(cur)) return;
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (!cur.next_sibling()) {
      cur = cur.parent();
      if (!cur || cur == root) return;
    }
    cur = cur.next_sibling();
  }
}

pugi::xml_node first_descendant(pugi::xml_node root, std::string_view name) {
  pugi::xml_node found;
  for_each_descendant(root, [&](pugi::xml_node n) {
    if (name == n.name()) {
      found = n;
      return true;
    }
    return false;
  });
  return found;
}

// A size in bytes: digits only, at least one, fitting in 64 bits.
enum class SizeProblem { none, not_a_number, too_large };

SizeProblem parse_size(std::string_view text, std::uint64_t& out) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return SizeProblem::not_a_number;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range) return SizeProblem::too_large;
  if (ec != std::errc() || end != text.data() + text.size()) return SizeProblem::not_a_number;
  return SizeProblem::none;
}

// "line L, column C" of a byte offset. Columns count characters (UTF-8 sequences),
// not bytes; a byte order mark does not count.
std::string position(std::string_view text, std::ptrdiff_t offset) {
  const std::size_t end = std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") line_start = std::min<std::size_t>(3, end);
  std::size_t column = 1;
  for (std::size_t i = line_start; i < end; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return fmt::format("line {}, column {}", line, column);
}

// Offset of the node's start: the "<" of an element, the first character of a text.
std::ptrdiff_t node_offset(std::string_view text, pugi::xml_node node) {
  std::ptrdiff_t off = node.offset_debug();
  if (node.type() == pugi::node_element && off > 0 && static_cast<std::size_t>(off) <= text.size() &&
      text[off - 1] == '<')
    --off;
  return off;
}

std::string read_whole_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw CatalogueError(path, "is a directory, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CatalogueError(path, std::string("cannot be read: ") + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw CatalogueError(path, std::string("cannot be read: ") + std::strerror(errno));
  return content.str();
}

bool names_existing_file(const std::string& source) {
  if (source.empty() || source.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::exists(source, ec);
}

// The first `limit` characters (UTF-8 sequences kept whole).
std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

constexpr std::string_view kValueElements[] = {"url",      "xml_url", "download_url", "title",
                                               "filename", "size",    "install_size"};

bool must_carry_value(std::string_view name) {
  return std::find(std::begin(kValueElements), std::end(kValueElements), name) != std::end(kValueElements);
}

}  // namespace

CatalogueError::CatalogueError(const std::string& document, const std::string& reason)
    : std::runtime_error(document + ": " + reason), document_(document), reason_(reason) {}

Parser::Parser(const std::string& source, bool debug, std::ostream& debug_out)
    : Parser(Source::file_or_text, source, debug, debug_out) {}

Parser Parser::from_text(const std::string& text, bool debug, std::ostream& debug_out) {
  return Parser(Source::text, text, debug, debug_out);
}

Parser::Parser(Source kind, const std::string& source, bool debug, std::ostream& debug_out)
    : doc_(std::make_unique<pugi::xml_document>()) {
  std::string text;
  if (kind == Source::file_or_text && names_existing_file(source)) {
    document_name_ = source;
    if (debug) debug_out << "DEBUG: Parsing " << source << std::endl;
    text = read_whole_file(source);
  } else {
    document_name_ = kTextDocumentName;
    if (debug) debug_out << "DEBUG: Parsing from string: " << first_characters(source, kDebugTextLength) << std::endl;
    text = source;
  }

  // As a fragment, pugixml keeps text and further elements at the top level instead
  // of dropping them silently, so check_document can reject them.
  const pugi::xml_parse_result result =
      doc_->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment);
  if (!result) throw CatalogueError(document_name_, position(text, result.offset) + ": " + result.description());

  check_document(text);
  index_products();
  build_servers();

  if (debug) {
    // Catalogue text is bytes as the server sent them: bytes that are not UTF-8
    // show as U+FFFD instead of ending the parse with the JSON library's error.
    debug_out << "DEBUG: Server dictionary parsed from XML:\n"
              << nlohmann::json(servers_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << std::endl;
  }
}

Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;
Parser::~Parser() = default;

void Parser::check_document(std::string_view text) const {
  const auto fail = [&](pugi::xml_node node, const std::string& problem) {
    throw CatalogueError(document_name_, position(text, node_offset(text, node)) + ": " + problem);
  };

  // Well-formedness that a fragment parse leaves to us.
  pugi::xml_node root;
  for (pugi::xml_node n = doc_->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) fail(n, "Text outside the document element");
    if (n.type() != pugi::node_element) continue;
    if (root) fail(n, "Extra content after the document element");
    root = n;
  }
  if (!root) throw CatalogueError(document_name_, position(text, text.size()) + ": No document element found");

  std::uint64_t total_size = 0;
  std::uint64_t total_install_size = 0;
  for_each_descendant(*doc_, [&](pugi::xml_node n) {
    const std::string_view name = n.name();
    if (must_carry_value(name) && value_of(n).empty()) fail(n, fmt::format("element '{}' has no value", name));

    if (name == "size" || name == "install_size") {
      std::uint64_t bytes = 0;
      switch (parse_size(value_of(n), bytes)) {
        case SizeProblem::not_a_number:
          fail(n, fmt::format("'{}' in element '{}' is not a whole number of bytes", value_of(n), name));
          break;
        case SizeProblem::too_large:
          fail(n, fmt::format("'{}' in element '{}' is too large for a size in bytes", value_of(n), name));
          break;
        case SizeProblem::none:
          break;
      }
      std::uint64_t& total = name == "size" ? total_size : total_install_size;
      if (bytes > std::numeric_limits<std::uint64_t>::max() - total)
        fail(n, fmt::format("the '{}' values of the document add up to more than {} bytes", name,
                            std::numeric_limits<std::uint64_t>::max()));
      total += bytes;
    } else if (name == "path" || name == "filename") {
      if (const auto problem = relative_path_problem(value_of(n)))
        fail(n, fmt::format("'{}' in element '{}' {}", value_of(n), name, *problem));
    } else if (name == "product") {
      const pugi::xml_attribute key = n.attribute("key");
      if (!key) fail(n, "element 'product' has no 'key' attribute");
      if (trim(key.value()).empty()) fail(n, "attribute 'key' of element 'product' has no value");
      for (pugi::xml_node up = n.parent(); up; up = up.parent()) {
        if (std::string_view(up.name()) == "product") fail(n, "element 'product' lies inside another 'product' element");
      }
    } else if (name == "package") {
      if (!first_descendant(n, "title")) fail(n, "element 'package' has no 'title' element");
    } else if (name == "file") {
      if (!first_descendant(n, "filename")) fail(n, "element 'file' has no 'filename' element");
      if (!first_descendant(n, "size")) fail(n, "element 'file' has no 'size' element");
      // The sizes below a nested file would count for both files.
      for (pugi::xml_node up = n.parent(); up; up = up.parent()) {
        if (std::string_view(up.name()) == "file") fail(n, "element 'file' lies inside another 'file' element");
      }
    }
    return false;
  });
}

void Parser::index_products() {
  for_each_descendant(*doc_, [&](pugi::xml_node n) {
    if (std::string_view(n.name()) != "product") return false;
    products_.push_back(n);
    product_by_key_.try_emplace(n.attribute("key").value(), n);
    children_by_parent_[n.attribute("parent").value()].push_back(n.attribute("key").value());
    return false;
  });
}

void Parser::build_servers() {
  for (pugi::xml_node server : get_element_node(*doc_, "server")) {
    std::map<std::string, std::vector<std::string>> urls;
    for (pugi::xml_node url : get_element_node(server, "url")) urls[url.attribute("type").value()].push_back(value_of(url));
    servers_[server.attribute("type").value()] = std::move(urls);
  }
}

std::string Parser::get_url() const {
  if (auto v = get_element_value(*doc_, "xml_url")) return *v;
  throw InstallationError("Could not parse XML: no 'xml_url' element in " + document_name_);
}

std::string Parser::get_download_url() const {
  if (auto v = get_element_value(*doc_, "download_url")) return *v;
  throw InstallationError("Could not parse XML: no 'download_url' element in " + document_name_);
}

std::vector<std::string> Parser::get_urls_by_types(std::string_view kind, std::string_view use) const {
  const auto server = servers_.find(std::string(kind));
  if (server == servers_.end()) return {};
  const auto urls = server->second.find(std::string(use));
  if (urls == server->second.end()) return {};
  return urls->second;
}

std::vector<std::string> Parser::get_internal_test_urls() const { return get_urls_by_types("internal", "test"); }
std::vector<std::string> Parser::get_external_test_urls() const { return get_urls_by_types("external", "test"); }

std::optional<std::string> Parser::get_success_url() const { return get_element_value(*doc_, "success_url"); }
std::optional<std::string> Parser::get_failure_url() const { return get_element_value(*doc_, "failure_url"); }
std::optional<std::string> Parser::get_uninstall_url() const { return get_element_value(*doc_, "uninstall_url"); }
std::optional<std::string> Parser::get_feedback_url() const { return get_element_value(*doc_, "feedback_url"); }

std::optional<std::string> Parser::get_webtrends_url(pugi::xml_node product) const {
  return get_element_value(product, "webtrends_url");
}

std::vector<pugi::xml_node> Parser::get_element_node(pugi::xml_node node, std::string_view name) const {
  std::vector<pugi::xml_node> found;
  for_each_descendant(node, [&](pugi::xml_node n) {
    if (name == n.name()) found.push_back(n);
    return false;
  });
  return found;
}

std::optional<std::string> Parser::get_element_value(pugi::xml_node node, std::string_view name) const {
  const pugi::xml_node found = first_descendant(node, name);
  if (!found) return std::nullopt;
  return value_of(found);
}

std::vector<std::string> Parser::get_element_values(pugi::xml_node node, std::string_view name) const {
  std::vector<std::string> values;
  for_each_descendant(node, [&](pugi::xml_node n) {
    if (name == n.name()) values.push_back(value_of(n));
    return false;
  });
  return values;
}

std::optional<std::string> Parser::get_attribute(std::string_view element, std::string_view attribute) const {
  const pugi::xml_node found = first_descendant(*doc_, element);
  if (!found) return std::nullopt;
  return std::string(found.attribute(std::string(attribute).c_str()).value());
}

std::vector<std::string> Parser::get_product_list() const {
  std::vector<std::string> keys;
  keys.reserve(products_.size());
  for (pugi::xml_node p : products_) keys.emplace_back(p.attribute("key").value());
  return keys;
}

std::vector<std::string> Parser::get_child_product_list(const std::string& key) const {
  const auto it = children_by_parent_.find(key);
  if (it == children_by_parent_.end()) return {};
  return {it->second.rbegin(), it->second.rend()};
}

pugi::xml_node Parser::get_product_node(const std::string& key) const {
  const auto it = product_by_key_.find(key);
  return it == product_by_key_.end() ? pugi::xml_node() : it->second;
}

std::optional<std::string> Parser::get_product_desc_name(const std::string& key) const {
  const pugi::xml_node product = get_product_node(key);
  if (!product) return std::nullopt;
  return std::string(product.attribute("name").value());
}

pugi::xml_node Parser::get_package_node(pugi::xml_node node, std::string_view title) const {
  pugi::xml_node found;
  for_each_descendant(node, [&](pugi::xml_node n) {
    if (std::string_view(n.name()) == "package" && get_element_value(n, "title") == title) {
      found = n;
      return true;
    }
    return false;
  });
  return found;
}

std::vector<std::string> Parser::get_packages_by_product(const std::string& key) const {
  const pugi::xml_node product = get_product_node(key);
  if (!product) return {};
  std::vector<std::string> titles;
  for (pugi::xml_node package : get_element_node(product, "package"))
    titles.push_back(get_element_value(package, "title").value_or(std::string()));
  return titles;
}

std::uint64_t Parser::size_value(pugi::xml_node size) const {
  std::uint64_t bytes = 0;
  if (parse_size(trim(size.text().get()), bytes) != SizeProblem::none)
    throw CatalogueError(document_name_,
                         fmt::format("'{}' in element '{}' is not a size in bytes", value_of(size), size.name()));
  return bytes;
}

std::uint64_t Parser::file_size(pugi::xml_node file) const {
  const pugi::xml_node size = first_descendant(file, "size");
  if (!size) throw CatalogueError(document_name_, "element 'file' has no 'size' element");
  return size_value(size);
}

std::uint64_t Parser::file_install_size(pugi::xml_node file) const {
  const pugi::xml_node size = first_descendant(file, "install_size");
  if (!size) return 0;
  return size_value(size);
}

std::uint64_t Parser::download_size(pugi::xml_node node) const {
  std::uint64_t total = 0;
  for (pugi::xml_node file : get_element_node(node, "file")) total = add_sizes(total, file_size(file));
  return total;
}

std::uint64_t Parser::install_size(pugi::xml_node node) const {
  std::uint64_t total = 0;
  for (pugi::xml_node file : get_element_node(node, "file")) total = add_sizes(total, file_install_size(file));
  return total;
}

std::uint64_t Parser::add_sizes(std::uint64_t a, std::uint64_t b) const {
  // Cannot happen for the files of this document (their total was checked), only for
  // nested or foreign file elements; a wrong total must not pass silently.
  if (b > std::numeric_limits<std::uint64_t>::max() - a)
    throw CatalogueError(document_name_, "the file sizes add up to more than 64 bits can hold");
  return a + b;
}

}  // namespace velmor
