// The size side of the component tree: the size cells of every row, the totals of
// each product and the space the checked rows need. The figures are kept by
// difference: a leaf row whose check changes adds or removes its sizes from its
// product (and that product's parent), and only the products touched are redrawn
// and summed again, so a click never walks the whole tree.
#include <algorithm>

#include "engine/core/formatting.h"
#include "engine/install/component_tree.h"

namespace velmor {

namespace {

void set_cell(SizeCell& cell, const std::string& text, bool enabled, bool& changed) {
  if (cell.text != text) {
    cell.text = text;
    changed = true;
  }
  if (cell.enabled != enabled) {
    cell.enabled = enabled;
    changed = true;
  }
}

}  // namespace

void ComponentTree::create_size_cells() {
  const std::string zero = format_bytes(std::uint64_t{0});
  for (std::size_t id = 0; id < rows_.size(); ++id) {
    ComponentRow& row = rows_[id];
    bool changed = false;
    if (row.has_children()) {
      if (row.is_product()) {
        set_cell(row.install_cell, zero, true, changed);
        set_cell(row.download_cell, zero, true, changed);
      }
    } else if (row.installed) {
      set_cell(row.install_cell, zero, true, changed);
      set_cell(row.download_cell, zero, true, changed);
    } else {
      // Sizes of single rows are shown as real numbers ("5.0 ", "1.5 K").
      set_cell(row.install_cell, format_bytes(static_cast<double>(row.install_size)), true, changed);
      set_cell(row.download_cell, format_bytes(static_cast<double>(row.download_size)), true, changed);
    }
    if (changed) touch(static_cast<int>(id));
  }
}

bool ComponentTree::leaf_counts(const ComponentRow& row) const { return row.checked && !row.marked_installed(); }

std::uint64_t ComponentTree::product_base(const std::string& key, bool install) const {
  const ComponentProduct& info = products_.at(key);
  if (!info.require_size_update) return 0;
  if (wizard_ == SelectionWizard::update && rows_[static_cast<std::size_t>(info.row)].marked_installed()) return 0;
  // Hidden packages an update finds installed are not installed again.
  return install ? info.default_to_install() : info.default_to_download();
}

void ComponentTree::count_leaf(int id, bool counts) {
  ComponentRow& row = rows_[static_cast<std::size_t>(id)];
  bool changed = false;
  set_cell(row.install_cell, row.install_cell.text, counts, changed);
  set_cell(row.download_cell, row.download_cell.text, counts, changed);
  if (changed) touch(id);
  if (static_cast<bool>(counted_[static_cast<std::size_t>(id)]) == counts) return;
  counted_[static_cast<std::size_t>(id)] = counts ? 1 : 0;
  auto add = [&](ComponentProduct& info) {
    if (counts) {
      info.total_install_size += row.install_size;
      info.total_download_size += row.download_size;
    } else {
      info.total_install_size -= row.install_size;
      info.total_download_size -= row.download_size;
    }
  };
  ComponentProduct& info = products_.at(row.product);
  add(info);
  if (info.parent) add(products_.at(*info.parent));
}

void ComponentTree::set_product_cell(SizeCell& cell, int row, std::uint64_t total, std::uint64_t def) {
  // A product's cell: "-" when nothing at all weighs; greyed, and not counted,
  // when unchecked with only its hidden packages; counted once anything below is.
  bool changed = false;
  const std::string text = total == 0 && def == 0 ? std::string("-") : format_bytes(total);
  bool enabled = cell.enabled;
  if (total == def && !rows_[static_cast<std::size_t>(row)].checked) {
    enabled = false;
  } else if (total != def) {
    enabled = true;
  }
  set_cell(cell, text, enabled, changed);
  if (changed) touch(row);
}

void ComponentTree::refresh_product_cells(const std::string& key) {
  const ComponentProduct& info = products_.at(key);
  ComponentRow& row = rows_[static_cast<std::size_t>(info.row)];
  std::uint64_t install = info.total_install_size;
  std::uint64_t download = info.total_download_size;
  if (info.require_size_update) {
    set_product_cell(row.install_cell, info.row, install, info.default_to_install());
    set_product_cell(row.download_cell, info.row, download, info.default_to_download());
    if (install == info.default_to_install() && !row.checked) install = 0;
    if (download == info.default_to_download() && !row.checked) download = 0;
  }
  if (info.parent) return;  // only top-level products add to the required figures
  auto& [old_install, old_download] = contribution_[key];
  required_install_ = required_install_ - old_install + install;
  required_download_ = required_download_ - old_download + download;
  old_install = install;
  old_download = download;
}

void ComponentTree::update_sizes(const std::vector<int>& check_changed) {
  std::vector<std::string> affected;
  auto note = [&affected](const std::string& key) {
    if (std::find(affected.begin(), affected.end(), key) == affected.end()) affected.push_back(key);
  };
  for (const int id : check_changed) {
    const ComponentRow& row = rows_[static_cast<std::size_t>(id)];
    if (!row.has_children()) {
      count_leaf(id, leaf_counts(row));
      const ComponentProduct& info = products_.at(row.product);
      if (info.parent) note(*info.parent);
    }
    note(row.product);
  }
  for (const std::string& key : affected) refresh_product_cells(key);
}

void ComponentTree::recompute_sizes() {
  for (auto& [key, info] : products_) {
    info.total_install_size = product_base(key, true);
    info.total_download_size = product_base(key, false);
  }
  std::fill(counted_.begin(), counted_.end(), 0);
  for (std::size_t id = 0; id < rows_.size(); ++id)
    if (!rows_[id].has_children()) count_leaf(static_cast<int>(id), leaf_counts(rows_[id]));
  contribution_.clear();
  required_install_ = 0;
  required_download_ = 0;
  for (const std::string& key : product_order_) refresh_product_cells(key);
}

}  // namespace velmor
