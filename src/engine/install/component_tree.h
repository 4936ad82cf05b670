#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/catalogue/product_contents.h"
#include "engine/core/options.h"

namespace velmor {

class Parser;

// The wizard the component tree sits in: it decides how checks propagate and
// what is preselected.
enum class SelectionWizard { install, update, service_pack };

// Whether the machine runs a 64-bit system (64-bit products are preselected only there).
enum class Machine64 { no, yes };

// What the installation record says is installed (update wizard): the product
// keys, and for each of them the titles of its installed packages.
struct InstalledProducts {
  std::vector<std::string> products;
  std::unordered_map<std::string, std::vector<std::string>> components;
  bool has(const std::string& key) const;
};

// One size cell of a row: its text and whether it counts (a disabled cell is greyed).
struct SizeCell {
  std::string text;
  bool enabled = true;
};

// One row of the tree: a product (at the top, or below its parent product) or a
// package below its product. Rows are addressed by their id, the index in
// `ComponentTree::rows()`, in the order they were created.
struct ComponentRow {
  enum class Kind { product, package };
  Kind kind = Kind::product;
  std::string name;      // product name or package title
  std::string product;   // key of the product the row belongs to
  std::string text;      // shown text (" - installed" appended when marked so)
  std::string status_tip;
  std::string selected_free;  // product rows: the attribute texts
  std::string selected_full;
  bool bit64 = false;                        // product rows: `bit` is "64"
  std::vector<std::string> hidden_packages;  // product rows: titles of the hidden packages
  // Package rows, and product rows without package rows (which stand for their
  // hidden packages): the sizes in bytes and whether the row was marked installed.
  bool has_sizes = false;
  std::uint64_t download_size = 0;
  std::uint64_t install_size = 0;
  bool installed = false;
  bool checkable = true;
  bool checked = false;
  bool enabled = true;
  bool italic = false;
  int parent = -1;    // id of the row above; -1 for a top-level row
  int position = 0;   // place among the rows below the row above (or among the top-level rows)
  std::vector<int> children;
  pugi::xml_node node;  // the product or package element
  SizeCell install_cell;
  SizeCell download_cell;

  bool is_product() const { return kind == Kind::product; }
  bool has_children() const { return !children.empty(); }
  bool marked_installed() const;  // the text ends with "installed"
};

// One shown product (the page's product map).
struct ComponentProduct {
  int row = -1;
  std::vector<std::string> mutual_ex;  // products that cannot be installed with this one
  std::optional<std::string> parent;   // sub-products only
  std::uint64_t default_install_size = 0;   // sums over the hidden packages
  std::uint64_t default_download_size = 0;
  std::uint64_t total_install_size = 0;     // what is selected in the product
  std::uint64_t total_download_size = 0;
  bool require_size_update = false;  // the row has rows below it
  pugi::xml_node node;
  // Update wizard: the hidden packages the installation record lists installed,
  // and what they weigh. They are not installed again.
  std::vector<std::string> installed_hidden;
  std::uint64_t installed_hidden_install_size = 0;
  std::uint64_t installed_hidden_download_size = 0;
  // The sizes of each hidden package: title, install size, download size.
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> hidden_sizes;

  // Whether the record lists the hidden package `title` installed.
  bool hidden_installed(const std::string& title) const;
  // The hidden packages' sizes that a selection of the product adds.
  std::uint64_t default_to_install() const { return default_install_size - installed_hidden_install_size; }
  std::uint64_t default_to_download() const { return default_download_size - installed_hidden_download_size; }
};

// The text an installed row shows after its name.
inline constexpr std::string_view INSTALLED_SUFFIX = " - installed";

// The products of an installer catalogue as a tree of check boxes, with the
// rules of the component selection page and none of its widgets: how a check
// propagates (a row checks the rows above it, a product its rows below, and the
// products it excludes lose their checks), what is preselected, what an existing
// installation already holds, and the sizes of what is checked.
//
// Every operation notes the rows it changed (check, enabled state, text, size
// cells); a front-end takes them with `take_changed_rows` and redraws only those.
// Sizes are kept up to date by difference: a change touches only the products whose
// rows changed, never the whole tree, so a click costs the rows it checks.
class ComponentTree {
 public:
  // Builds the tree from the catalogue's shown products (products whose `hide`
  // is "True" are left out). A product whose `parent` is not a shown top-level
  // product listed before it is shown at the top, unless the parent is hidden,
  // which hides it as well. In the update wizard the installed rows are marked
  // and the products they exclude are locked. Nothing is preselected yet.
  ComponentTree(const Parser& doc, const Options& options, SelectionWizard wizard,
                InstalledProducts installed = {}, Machine64 machine = Machine64::yes);

  const std::vector<ComponentRow>& rows() const { return rows_; }
  const ComponentRow& row(int id) const { return rows_[static_cast<std::size_t>(id)]; }
  const std::vector<int>& top_level_rows() const { return top_level_; }
  // The products in catalogue order, and one by key (none for a key not shown).
  const std::vector<std::string>& product_keys() const { return product_order_; }
  const ComponentProduct* product(const std::string& key) const;
  // The row of a product key; -1 for a key not shown.
  int product_row(const std::string& key) const;
  // The registered position of a package title below a product, when there is one
  // (a hidden only package stands at 0 for the product's own row; an installed
  // package is also registered under its shown text).
  std::optional<int> package_position(const std::string& title, const std::string& key) const;
  SelectionWizard wizard() const { return wizard_; }
  const InstalledProducts& installed() const { return installed_; }

  // The row's check was set to `checked` from outside (a click): takes it over and
  // propagates it.
  void set_checked(int row, bool checked);
  // The preselection: none in the update wizard; the service pack's products; the
  // products named on the command line; else those of the chosen edition's
  // attribute, without 64-bit products on a 32-bit machine.
  void set_default_selection();
  // Unchecks every top-level row when any is checked; else the preselection and
  // then every top-level product none of whose excluded products is checked.
  void set_select_deselect_all();
  // Test hooks: checks the rows of the given product keys / package titles.
  void select_product(const std::vector<std::string>& keys);
  void select_package(const std::vector<std::string>& titles);

  // The rows changed since the last call, each once, in the order first changed.
  std::vector<int> take_changed_rows();

  // Space the checked rows need (sum over the top-level products), in bytes.
  std::uint64_t required_install_space() const { return required_install_; }
  std::uint64_t required_download_space() const { return required_download_; }

  // Recomputes every product total, size cell and required figure from the
  // checks alone, as a fresh tree would; the running figures must already agree.
  void recompute_sizes();

 private:
  void build(const Parser& doc);
  void add_product(pugi::xml_node product, ProductContents contents);
  int add_row(ComponentRow&& row, int parent);
  void mark_installed(const std::string& key);
  void lock_installed_exclusions();

  // Propagation of a changed row (the page's `update_selection`).
  void update_selection(int row);
  void set_product_state(const std::string& key, bool check, bool enable);
  void set_check_state(int row, bool check, bool enable = true);
  void set_row_checked(int row, bool checked);
  void set_row_enabled(int row, bool enabled);
  void touch(int row);
  void after_change();

  // Sizes (component_sizes.cc).
  void create_size_cells();
  void update_sizes(const std::vector<int>& check_changed);
  bool leaf_counts(const ComponentRow& row) const;
  void count_leaf(int row, bool counts);
  void refresh_product_cells(const std::string& key);
  void set_product_cell(SizeCell& cell, int row, std::uint64_t total, std::uint64_t def);
  std::uint64_t product_base(const std::string& key, bool install) const;

  const Options& options_;
  SelectionWizard wizard_;
  InstalledProducts installed_;
  Machine64 machine_;
  std::vector<ComponentRow> rows_;
  std::vector<int> top_level_;
  std::vector<std::string> product_order_;
  std::unordered_map<std::string, ComponentProduct> products_;
  // Package title -> (product key, position) in registration order.
  std::unordered_map<std::string, std::vector<std::pair<std::string, int>>> components_;

  std::vector<int> changed_;
  std::vector<char> is_changed_;
  std::vector<int> check_changed_;
  std::vector<char> counted_;  // leaf rows whose sizes are in their product's totals
  // The part of the required figures each top-level product gives.
  std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> contribution_;
  std::uint64_t required_install_ = 0;
  std::uint64_t required_download_ = 0;
};

// A role text read as a truth value: true unless empty, "0" or "false" (any case).
bool text_is_true(const std::string& text);

}  // namespace velmor
