#pragma once

#include <QItemSelection>
#include <QStringList>
#include <QWizardPage>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/options.h"
#include "engine/install/component_selection.h"
#include "engine/install/component_tree.h"
#include "engine/platform/context.h"

class QLabel;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace velmor {

// The component selection page: the products of the installer catalogue as a
// tree of check boxes with their sizes, the space required and available, and on
// Next the space checks and the install selection. The rules live in the engine's
// `ComponentTree` and `get_selection`; this page mirrors the tree in a
// `QStandardItemModel` and redraws only the rows a change touched.
class SelectComponentsPage : public QWizardPage {
  Q_OBJECT

 public:
  static constexpr int COMPONENT_COL = 0;
  static constexpr int INSTALL_SIZE_COL = 1;
  static constexpr int DOWNLOAD_SIZE_COL = 2;

  // Data roles on the column-0 items.
  static constexpr int PACKAGE_NAME_DATA_ROLE = 32;
  static constexpr int PACKAGE_PRODUCT_NAME_DATA_ROLE = 33;
  static constexpr int SELECTED_FREE_BIT_DATA_ROLE = 34;
  static constexpr int SELECTED_FULL_BIT_DATA_ROLE = 35;
  static constexpr int PACKAGE_DOWNLOAD_SIZE_DATA_ROLE = 36;
  static constexpr int PACKAGE_INSTALL_SIZE_DATA_ROLE = 37;
  static constexpr int ROOT_COMPONENT_DATA_ROLE = 41;
  static constexpr int IS_INSTALLED_DATA_ROLE = 42;
  static constexpr int PRODUCT_DEFAULT_PACKAGES = 43;
  static constexpr int BIT64_DATA_ROLE = 44;

  // `context` gives the free space and whether the machine is 64-bit; it must
  // outlive the page.
  explicit SelectComponentsPage(Options& options, const platform::Context& context = platform::machine(),
                                QWidget* parent = nullptr);
  ~SelectComponentsPage() override;

  // Builds the tree on the first entry (the service-pack wizard preselects again
  // on every entry), shows or hides the download column and measures the free space.
  void initializePage() override;
  // The space checks, then the install selection; one message on a refusal.
  bool validatePage() override;
  int nextId() const override;

  // Test hooks of the UI test driver: check the rows of product keys / package titles.
  void select_product(const QStringList& products);
  void select_package(const QStringList& packages);

  // The tree's rules and state; none before the first entry.
  const ComponentTree* tree() const { return tree_.get(); }
  // The column-0 item of a tree row.
  QStandardItem* item_of(int row) const { return items_[static_cast<std::size_t>(row)]; }

  std::uint64_t total_required_install_space = 0;
  std::uint64_t total_required_download_space = 0;
  std::uint64_t total_available_install_space = 0;
  std::uint64_t total_available_download_space = 0;

  Options& options;
  QStandardItemModel* model;
  QTreeView* componentTree;
  QLabel* DescriptionsLabel;
  QPushButton* SelectDeselectAllButton = nullptr;
  QLabel* install_title_label;
  QLabel* download_title_label;
  QLabel* total_required_install_space_label;
  QLabel* total_required_download_space_label;
  QLabel* total_available_install_space_label;
  QLabel* total_available_download_space_label;

 public slots:
  void update_selection(QStandardItem* item);
  void update_description(const QItemSelection& selected, const QItemSelection& deselected);
  void set_select_deselect_all();

 private:
  void build_tree();
  // Redraws the rows the tree changed and the required figures.
  void sync();
  void sync_row(int row);
  void show_required_space();
  void refresh_available_space();
  bool refuse(const SelectionRefusal& refusal);

  const platform::Context& context_;
  SelectionWizard wizard_kind_;
  std::unique_ptr<ComponentTree> tree_;
  std::vector<QStandardItem*> items_;
  std::vector<QStandardItem*> install_cells_;
  std::vector<QStandardItem*> download_cells_;
  AvailableSpace available_;
  bool page_initialized = false;
  bool do_not_update = false;
};

}  // namespace velmor
