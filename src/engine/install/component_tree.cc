/*
 * Builds and keeps the rows of products and packages that an install, update or service-pack page
 * shows, and carries a check through to related rows. Construction reads the catalogue once, adds
 * rows parent first, and in an update marks and locks what is already installed. A later change
 * sets a row's check, spreads it to parents, children and mutually exclusive products, and last
 * brings the sizes up to date from the list of rows whose check changed. Rows are addressed by
 * index, which stays valid because they are appended and not removed. A second list collects rows
 * to redraw until the caller takes it.
 */
#include "engine/install/component_tree.h"

#include <algorithm>
#include <unordered_set>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_contents.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

constexpr std::string_view kInstalledSuffix = INSTALLED_SUFFIX;

// The catalogue's "(R)" shown as the registered-trademark sign.
std::string status_tip(const std::optional<std::string>& description) {
  std::string text = description.value_or("");
  const std::string_view token = "(R)";
  // The replacement is two bytes long, so the search resumes right after it: in "A(R)(R)" the
  // first hit is at 1 and the next search starts at 3, where the second token now stands.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 2))
    text.replace(at, token.size(), "\xC2\xAE");
  return text;
}

bool is_hidden(pugi::xml_node node) { return std::string_view(node.attribute("hide").as_string()) == "True"; }

}  // namespace

bool InstalledProducts::has(const std::string& key) const {
  return std::find(products.begin(), products.end(), key) != products.end();
}

// Goes by the shown text and not by the installed flag, so the suffix appended when marking has to
// keep ending in this word.
bool ComponentRow::marked_installed() const { return text.ends_with("installed"); }

bool text_is_true(const std::string& text) {
  const std::string lower = to_lower_ascii(text);
  return !(lower.empty() || lower == "0" || lower == "false");
}

ComponentTree::ComponentTree(const Parser& doc, const Options& options, SelectionWizard wizard,
                             InstalledProducts installed, Machine64 machine)
    : options_(options), wizard_(wizard), installed_(std::move(installed)), machine_(machine) {
  build(doc);
}

void ComponentTree::build(const Parser& doc) {
  // Each shown product's elements are read in one walk first, so the rows and maps
  // are sized once before they are filled.
  std::unordered_set<std::string> hidden;
  std::unordered_set<std::string> shown;
  std::vector<std::pair<pugi::xml_node, ProductContents>> products;
  products.reserve(doc.get_product_nodes().size());
  std::size_t row_count = 0;
  std::size_t package_count = 0;
  for (const pugi::xml_node node : doc.get_product_nodes()) {
    const std::string key = node.attribute("key").as_string();
    if (is_hidden(node)) {
      // Remembering the key lets parts listed further down be dropped too; this works only when a
      // parent is listed before its parts.
      hidden.insert(key);
      continue;
    }
    const std::string parent = node.attribute("parent").as_string();
    if (!parent.empty() && hidden.count(parent)) {
      // A part of a product that is not offered is not offered either.
      hidden.insert(key);
      continue;
    }
    if (!shown.insert(key).second) continue;  // keys are unique; a repeated one is ignored
    ProductContents contents = read_product_contents(doc, node);
    row_count += 1;
    for (const PackageContents& package : contents.packages) row_count += package.hidden ? 0 : 1;
    package_count += contents.packages.size();
    products.emplace_back(node, std::move(contents));
  }
  rows_.reserve(row_count);
  is_changed_.reserve(row_count);
  counted_.reserve(row_count);
  changed_.reserve(row_count);
  products_.reserve(products.size());
  product_order_.reserve(products.size());
  components_.reserve(package_count);
  for (auto& [node, contents] : products) add_product(node, std::move(contents));
  // Waits until all products are in, because an exclusion can name a product listed later.
  if (wizard_ == SelectionWizard::update) lock_installed_exclusions();
  // The cells need their texts first: counting a leaf only switches its cells on or off and reuses
  // the text.
  create_size_cells();
  recompute_sizes();
  // The full recount has already taken in the checks set while marking, so they need not be
  // replayed as changes. The redraw list is kept, so the first take returns every row.
  check_changed_.clear();
}

// The parent has to be in the list already, since the new id is entered among its children. The
// flag vectors grow together with the rows because touch() looks up the new id in them.
int ComponentTree::add_row(ComponentRow&& row, int parent) {
  const int id = static_cast<int>(rows_.size());
  row.parent = parent;
  if (parent < 0) {
    row.position = static_cast<int>(top_level_.size());
    top_level_.push_back(id);
  } else {
    row.position = static_cast<int>(rows_[static_cast<std::size_t>(parent)].children.size());
    rows_[static_cast<std::size_t>(parent)].children.push_back(id);
  }
  rows_.push_back(std::move(row));
  is_changed_.push_back(0);
  counted_.push_back(0);
  touch(id);
  return id;
}

void ComponentTree::add_product(pugi::xml_node node, ProductContents contents) {
  const std::string key = node.attribute("key").as_string();
  ComponentRow product_row;
  product_row.kind = ComponentRow::Kind::product;
  product_row.name = node.attribute("name").as_string();
  product_row.product = key;
  product_row.text = product_row.name;
  product_row.status_tip = status_tip(contents.description);
  product_row.selected_free = node.attribute("selected_free").as_string();
  product_row.selected_full = node.attribute("selected_full").as_string();
  product_row.bit64 = std::string_view(node.attribute("bit").as_string()) == "64";
  product_row.node = node;

  ComponentProduct info;
  info.node = node;
  info.mutual_ex = std::move(contents.mutual_exclusive);

  const std::size_t packages = contents.packages.size();
  std::vector<ComponentRow> package_rows;
  package_rows.reserve(packages);
  for (PackageContents& package : contents.packages) {
    const std::uint64_t install = package.install_size;
    const std::uint64_t download = package.download_size;
    if (package.hidden) {
      product_row.hidden_packages.push_back(package.title);
      info.hidden_sizes.emplace_back(package.title, install, download);
      info.default_install_size += install;
      info.default_download_size += download;
      // A sole hidden package is represented by the product row, so it is registered with position
      // 0 and its sizes go on that row. Hidden packages of larger products are not registered, and
      // a lookup by title does not find them under this product.
      if (packages == 1) {
        components_[package.title].emplace_back(key, 0);
        product_row.has_sizes = true;
        product_row.install_size = install;
        product_row.download_size = download;
      }
      continue;
    }
    // The position equals the index among the product's children, because package rows are added
    // right after the product and sub-products can only follow later. The title is moved out
    // below, so it must be used here first.
    components_[package.title].emplace_back(key, static_cast<int>(package_rows.size()));
    ComponentRow& row = package_rows.emplace_back();
    row.kind = ComponentRow::Kind::package;
    row.name = package.title;
    row.product = key;
    row.text = std::move(package.title);
    row.status_tip = status_tip(package.description);
    row.has_sizes = true;
    row.install_size = install;
    row.download_size = download;
    row.node = package.node;
  }
  // A product without package rows stands for all its hidden packages, also when
  // it has several.
  if (package_rows.empty() && !product_row.has_sizes) {
    product_row.has_sizes = true;
    product_row.install_size = info.default_install_size;
    product_row.download_size = info.default_download_size;
  }

  // A sub-product sits below a shown top-level product listed before it; any
  // other parent is not provided for, and the product is shown at the top.
  const std::string parent_key = node.attribute("parent").as_string();
  const auto parent = products_.find(parent_key);
  const bool sub = !parent_key.empty() && parent != products_.end() && !parent->second.parent;
  const int id = add_row(std::move(product_row), sub ? parent->second.row : -1);
  for (ComponentRow& row : package_rows) add_row(std::move(row), id);

  info.row = id;
  if (sub) {
    info.parent = parent_key;
    // A parent without package rows was a leaf with fixed sizes until now; from here its total
    // starts from its hidden packages and grows with the rows below.
    parent->second.require_size_update = true;
  }
  info.require_size_update = rows_[static_cast<std::size_t>(id)].has_children();
  products_.emplace(key, std::move(info));
  product_order_.push_back(key);
  if (wizard_ == SelectionWizard::update) mark_installed(key);
}

// Marks what an update finds installed for one product. A sub-product without an installed entry
// of its own falls back on its parent's titles; without either, nothing is marked.
void ComponentTree::mark_installed(const std::string& key) {
  const ComponentProduct& info = products_.at(key);
  const std::vector<std::string>* titles = nullptr;
  if (installed_.has(key)) {
    titles = &installed_.components[key];
  } else if (info.parent && installed_.has(*info.parent)) {
    titles = &installed_.components[*info.parent];
  }
  if (titles == nullptr) return;

  const int product_row = info.row;
  const bool sub = info.parent.has_value();
  // Sub-products are not added yet, so a leaf here is a product without package rows, even if it
  // later gets children. An installed part of a leaf sub-product locks the parent's row, since
  // that is the row that contains it.
  const bool leaf = !rows_[static_cast<std::size_t>(product_row)].has_children();
  const int container = leaf && sub ? products_.at(*info.parent).row : product_row;
  auto lock = [this](int row) {
    ComponentRow& r = rows_[static_cast<std::size_t>(row)];
    set_row_checked(row, true);
    r.checkable = false;
    set_row_enabled(row, false);
    touch(row);
  };
  auto mark = [&](int row) {
    ComponentRow& r = rows_[static_cast<std::size_t>(row)];
    r.italic = true;
    // Several installed titles can lead to the same row; the suffix is added just once.
    if (!r.text.ends_with(kInstalledSuffix)) r.text += kInstalledSuffix;
    r.installed = true;
    lock(row);
  };

  const std::vector<std::string> installed_titles = *titles;
  for (const std::string& title : installed_titles) {
    const std::optional<int> position = package_position(title, key);
    if ((!leaf || sub) && position) {
      const int target = leaf ? product_row : rows_[static_cast<std::size_t>(product_row)].children[
                                                  static_cast<std::size_t>(*position)];
      mark(target);
      // Registers the row under its new text too, so that a lookup by the suffixed name finds it
      // with the same position.
      components_[rows_[static_cast<std::size_t>(target)].text].emplace_back(key, *position);
      lock(container);
    }
    // A top-level product without package rows is marked for any title in its installed list,
    // whether or not the title is one of its packages.
    if (leaf && !sub) mark(product_row);
    const auto& hidden = rows_[static_cast<std::size_t>(product_row)].hidden_packages;
    if (std::find(hidden.begin(), hidden.end(), title) != hidden.end()) {
      lock(container);
      // A product shown with package rows keeps its text; its installed hidden
      // packages are remembered so that a modification does not install them again.
      ComponentProduct& product = products_.at(key);
      if (!product.hidden_installed(title)) {
        product.installed_hidden.push_back(title);
        for (const auto& [hidden_title, install, download] : product.hidden_sizes) {
          if (hidden_title != title) continue;
          product.installed_hidden_install_size += install;
          product.installed_hidden_download_size += download;
          break;
        }
      }
    }
  }
}

bool ComponentProduct::hidden_installed(const std::string& title) const {
  return std::find(installed_hidden.begin(), installed_hidden.end(), title) != installed_hidden.end();
}

// Relies on running before any user choice: a checked top-level row is then one locked as
// installed. Rows of an excluded product that are installed themselves keep their check, because
// set_check_state() skips them.
void ComponentTree::lock_installed_exclusions() {
  for (const int top : top_level_rows()) {
    if (!rows_[static_cast<std::size_t>(top)].checked) continue;
    const std::vector<std::string> excluded = products_.at(rows_[static_cast<std::size_t>(top)].product).mutual_ex;
    for (const std::string& key : excluded) set_product_state(key, false, false);
  }
}

const ComponentProduct* ComponentTree::product(const std::string& key) const {
  const auto found = products_.find(key);
  return found == products_.end() ? nullptr : &found->second;
}

int ComponentTree::product_row(const std::string& key) const {
  const ComponentProduct* info = product(key);
  return info ? info->row : -1;
}

// Gives the index among the product's package rows, or 0 for a sole hidden package, which has no
// row; the caller has to tell these apart.
std::optional<int> ComponentTree::package_position(const std::string& title, const std::string& key) const {
  const auto found = components_.find(title);
  if (found == components_.end()) return std::nullopt;
  for (const auto& [product_key, position] : found->second)
    if (product_key == key) return position;
  return std::nullopt;
}

// ---- Checks ---------------------------------------------------------------------------

void ComponentTree::touch(int row) {
  if (is_changed_[static_cast<std::size_t>(row)]) return;
  is_changed_[static_cast<std::size_t>(row)] = 1;
  changed_.push_back(row);
}

std::vector<int> ComponentTree::take_changed_rows() {
  std::vector<int> changed;
  changed.swap(changed_);
  for (const int row : changed) is_changed_[static_cast<std::size_t>(row)] = 0;
  return changed;
}

void ComponentTree::set_row_checked(int row, bool checked) {
  ComponentRow& r = rows_[static_cast<std::size_t>(row)];
  if (r.checked == checked) return;
  r.checked = checked;
  touch(row);
  // A row flipped back and forth is listed twice, which does no harm: the size update compares the
  // row's final state with what it has counted.
  check_changed_.push_back(row);
}

void ComponentTree::set_row_enabled(int row, bool enabled) {
  ComponentRow& r = rows_[static_cast<std::size_t>(row)];
  if (r.enabled == enabled) return;
  r.enabled = enabled;
  touch(row);
}

void ComponentTree::set_check_state(int row, bool check, bool enable) {
  if (!rows_[static_cast<std::size_t>(row)].checkable) return;  // installed rows keep their check
  if (!check) set_row_enabled(row, enable);
  set_row_checked(row, check);
}

void ComponentTree::set_product_state(const std::string& key, bool check, bool enable) {
  const int top = product_row(key);
  if (top < 0) return;
  set_row_enabled(top, enable);
  set_check_state(top, check, enable);
  // The stack is filled in reverse so rows are popped in display order: children 4, 5, 6 go in as
  // 6, 5, 4 and 4 comes out first.
  std::vector<int> below(rows_[static_cast<std::size_t>(top)].children.rbegin(),
                         rows_[static_cast<std::size_t>(top)].children.rend());
  while (!below.empty()) {
    const int row = below.back();
    below.pop_back();
    set_check_state(row, check);
    set_row_enabled(row, enable);
    const auto& children = rows_[static_cast<std::size_t>(row)].children;
    below.insert(below.end(), children.rbegin(), children.rend());
  }
}

void ComponentTree::update_selection(int row) {
  if (wizard_ == SelectionWizard::service_pack) return;
  const bool update = wizard_ == SelectionWizard::update;
  const std::string key = rows_[static_cast<std::size_t>(row)].product;
  std::vector<std::string> excluded = products_.at(key).mutual_ex;
  for (int above = rows_[static_cast<std::size_t>(row)].parent; above >= 0;
       above = rows_[static_cast<std::size_t>(above)].parent) {
    // The parent ends up checked even when the row was just unchecked, so removing one package or
    // sub-product keeps its product selected. The exclusions of each product above are gathered as
    // well, as that product is now chosen.
    set_check_state(above, true);
    const auto& more = products_.at(rows_[static_cast<std::size_t>(above)].product).mutual_ex;
    excluded.insert(excluded.end(), more.begin(), more.end());
  }
  std::vector<std::string> unique;
  for (const std::string& x : excluded)
    if (std::find(unique.begin(), unique.end(), x) == unique.end()) unique.push_back(x);

  const ComponentRow& changed = rows_[static_cast<std::size_t>(row)];
  if (changed.is_product() && changed.checked) {
    set_product_state(key, true, true);
    // Outside an update the excluded products stay enabled, so they can be picked instead; in an
    // update they are greyed.
    for (const std::string& x : unique) set_product_state(x, false, !update);
  } else if (changed.is_product()) {
    set_product_state(key, false, true);
    for (const std::string& x : unique)
      if (!(update && installed_.has(x))) set_product_state(x, false, true);
  } else {
    for (const std::string& x : unique) set_product_state(x, false, !update);
  }
}

void ComponentTree::after_change() {
  std::vector<int> changed;
  changed.swap(check_changed_);
  update_sizes(changed);
}

void ComponentTree::set_checked(int row, bool checked) {
  set_row_checked(row, checked);
  update_selection(row);
  after_change();
}

// An update matches none of the branches and gets no defaults. Of two defaults that exclude each
// other, the one handled later stays, since checking it unchecks the other.
void ComponentTree::set_default_selection() {
  auto check = [this](int row) {
    if (row < 0) return;
    set_row_checked(row, true);
    set_row_enabled(row, true);
    update_selection(row);
  };
  if (wizard_ == SelectionWizard::service_pack) {
    for (const std::string& key : options_.sp_install_product) check(product_row(key));
  } else if (wizard_ == SelectionWizard::install && !options_.install.empty()) {
    for (const std::string& key : options_.install) check(product_row(key));
  } else if (wizard_ == SelectionWizard::install) {
    const std::vector<int> top = top_level_rows();
    for (const int row : top) {
      const ComponentRow& r = rows_[static_cast<std::size_t>(row)];
      if (text_is_true(options_.install_full ? r.selected_full : r.selected_free)) check(row);
    }
    if (machine_ == Machine64::no) {
      // Only rows that are checked are unchecked: notifying an unchecked 64-bit
      // sub-product would check its parent, which the edition did not choose.
      auto uncheck = [this](int row) {
        if (!rows_[static_cast<std::size_t>(row)].bit64 || !rows_[static_cast<std::size_t>(row)].checked) return;
        set_row_checked(row, false);
        update_selection(row);
      };
      for (const int row : top) {
        uncheck(row);
        const std::vector<int> children = rows_[static_cast<std::size_t>(row)].children;
        for (const int child : children)
          if (rows_[static_cast<std::size_t>(child)].is_product()) uncheck(child);
      }
    }
  }
  after_change();
}

void ComponentTree::set_select_deselect_all() {
  const std::vector<int> top = top_level_rows();
  const bool any = std::any_of(top.begin(), top.end(), [this](int row) { return rows_[static_cast<std::size_t>(row)].checked; });
  if (any) {
    for (const int row : top) {
      if (!rows_[static_cast<std::size_t>(row)].checked) continue;
      set_row_checked(row, false);
      update_selection(row);
    }
  } else {
    // The defaults go first so that they win over the products they exclude; the loop then adds
    // each remaining row whose own exclusion list names no checked product. If A is a default and
    // B excludes A, B stays unchecked.
    set_default_selection();
    for (const int row : top) {
      if (rows_[static_cast<std::size_t>(row)].checked) continue;
      const auto& excluded = products_.at(rows_[static_cast<std::size_t>(row)].product).mutual_ex;
      const bool blocked = std::any_of(excluded.begin(), excluded.end(), [this](const std::string& key) {
        const int other = product_row(key);
        return other >= 0 && rows_[static_cast<std::size_t>(other)].checked;
      });
      if (blocked) continue;
      set_row_checked(row, true);
      update_selection(row);
    }
  }
  after_change();
}

void ComponentTree::select_product(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const int row = product_row(key);
    // Skipping checked rows matters because notifying one again would recheck all its children and
    // undo choices made below it.
    if (row < 0 || rows_[static_cast<std::size_t>(row)].checked) continue;
    set_row_checked(row, true);
    update_selection(row);
  }
  after_change();
}

void ComponentTree::select_package(const std::vector<std::string>& titles) {
  for (const std::string& title : titles) {
    const auto found = components_.find(title);
    if (found == components_.end() || found->second.empty()) continue;
    // A title offered by several products picks the one listed first in the catalogue.
    const auto& [key, position] = found->second.front();
    const int product_row_id = product_row(key);
    if (product_row_id < 0) continue;
    const auto& children = rows_[static_cast<std::size_t>(product_row_id)].children;
    // A hidden only package stands for the product's own row, also when
    // sub-products sit below it.
    int row = product_row_id;
    // With sub-products as the only children, position 0 points at one of them, so the row found
    // must also be a package row to be used.
    if (static_cast<std::size_t>(position) < children.size() &&
        !rows_[static_cast<std::size_t>(children[static_cast<std::size_t>(position)])].is_product())
      row = children[static_cast<std::size_t>(position)];
    if (rows_[static_cast<std::size_t>(row)].checked) continue;
    set_row_checked(row, true);
    update_selection(row);
  }
  after_change();
}

}  // namespace velmor
