/*
 * Shows products and packages as a tree of check boxes with sizes and hands the resulting choice
 * to the install selection. The first entry creates the engine's tree and copies its rows into
 * model items; from then on the tree holds the state and the items follow it. A click travels from
 * the model's itemChanged signal through update_selection into the tree, and sync writes the
 * altered rows and new totals back to the widgets. Until that first entry tree_ is null, so the
 * functions that change the selection return at once. Next relies on space figures left by the
 * last sync and the last entry.
 */
#include "gui/select_components_page.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/core/run_kind.h"
#include "engine/record/installation_record.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/page_flow.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

// The tree row an item mirrors (not one of the page's named roles, which end at 44).
constexpr int kRowIdRole = Qt::UserRole + 64;

// The length is passed explicitly, so the text is taken whole and not cut at an embedded null
// byte.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Any page set other than the two named here counts as a plain install, including one added to the
// enum later.
SelectionWizard wizard_kind(const Options& options) {
  switch (choose_page_set(options)) {
    case PageSet::service_pack:
      return SelectionWizard::service_pack;
    case PageSet::update:
      return SelectionWizard::update;
    default:
      return SelectionWizard::install;
  }
}

// Compares before writing, so a cell that already shows the right thing makes the model emit no
// itemChanged and the view repaint nothing.
void set_cell(QStandardItem* item, const SizeCell& cell) {
  const QString text = qs(cell.text);
  if (item->text() != text) item->setText(text);
  if (item->isEnabled() != cell.enabled) item->setEnabled(cell.enabled);
}

}  // namespace

// Builds the widgets but no rows: the catalogue is first read in initializePage. The wizard kind
// is fixed here from the options, so a later change to them does not turn an install page into an
// update page.
SelectComponentsPage::SelectComponentsPage(Options& options, const platform::Context& context, QWidget* parent)
    : QWizardPage(parent), options(options), context_(context), wizard_kind_(wizard_kind(options)) {
  setObjectName(QStringLiteral("select_component_page"));
  setTitle(QStringLiteral("Select products"));
  setSubTitle(QStringLiteral("Select the software products you want to install."));

  // The three columns must stay in the order of COMPONENT_COL, INSTALL_SIZE_COL and
  // DOWNLOAD_SIZE_COL, which the other methods use to find or hide them.
  model = new QStandardItemModel(0, 3, this);
  model->setHorizontalHeaderLabels({QStringLiteral("Products"), QStringLiteral("Install Size"),
                                    QStringLiteral("Download Size")});
  componentTree = new QTreeView(this);
  componentTree->setObjectName(QStringLiteral("componentTree"));
  componentTree->setModel(model);
  // Lets the view measure one row instead of all of them, which holds only while no row is taller
  // than the others.
  componentTree->setUniformRowHeights(true);
  componentTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The product names take the room the size figures leave, so the columns fill
  // the tree's width.
  componentTree->header()->setStretchLastSection(false);
  componentTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  componentTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  componentTree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

  DescriptionsLabel = new QLabel(this);
  DescriptionsLabel->setObjectName(QStringLiteral("DescriptionsLabel"));
  DescriptionsLabel->setWordWrap(true);
  // At least as tall as the box's view; as wide as the box gives, so it wraps
  // instead of scrolling sideways where the window is narrow.
  DescriptionsLabel->setMinimumHeight(70);
  DescriptionsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* scroll = new QScrollArea(this);
  // As wide as its box, so the scroll bar stands at the box's right edge.
  scroll->setFixedHeight(70);
  scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setFrameShape(QFrame::NoFrame);
  // The label follows the width of the scroll area; without this it would keep its own size and
  // the word wrap would not adapt to the window.
  scroll->setWidgetResizable(true);
  scroll->setWidget(DescriptionsLabel);
  auto* description = new QGroupBox(QStringLiteral("Description"), this);
  auto* description_layout = new QVBoxLayout(description);
  description_layout->addWidget(scroll);

  // The labels start empty; show_required_space and refresh_available_space fill them when the
  // page is entered.
  auto named_label = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    return label;
  };
  install_title_label = named_label("install_title_label");
  download_title_label = named_label("download_title_label");
  total_required_install_space_label = named_label("total_required_install_space_label");
  total_required_download_space_label = named_label("total_required_download_space_label");
  total_available_install_space_label = named_label("total_available_install_space_label");
  total_available_download_space_label = named_label("total_available_download_space_label");
  // Column 0 holds the captions, 1 the install figures, 2 the download figures, and 3 the button
  // if there is one.
  auto* figures = new QGridLayout();
  figures->setSpacing(0);
  figures->addWidget(install_title_label, 0, 1);
  figures->addWidget(download_title_label, 0, 2);
  figures->addWidget(new QLabel(QStringLiteral("Space Required:"), this), 1, 0);
  figures->addWidget(total_required_install_space_label, 1, 1);
  figures->addWidget(total_required_download_space_label, 1, 2);
  figures->addWidget(new QLabel(QStringLiteral("Space Available:"), this), 2, 0);
  figures->addWidget(total_available_install_space_label, 2, 1);
  figures->addWidget(total_available_download_space_label, 2, 2);
  // In the update wizard the button is not created and its pointer stays null, so code that uses
  // SelectDeselectAllButton must test it first.
  if (wizard_kind_ != SelectionWizard::update) {
    SelectDeselectAllButton = new QPushButton(QStringLiteral("Select/Deselect All"), this);
    SelectDeselectAllButton->setObjectName(QStringLiteral("SelectDeselectAllButton"));
    connect(SelectDeselectAllButton, &QPushButton::clicked, this, &SelectComponentsPage::set_select_deselect_all);
    figures->addWidget(SelectDeselectAllButton, 1, 3);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(componentTree, 1);
  layout->addWidget(description);
  layout->addLayout(figures);

  set_page_picture(*this, options.exe_dir, "page_components.png");
}

SelectComponentsPage::~SelectComponentsPage() = default;

// Must run once per page and needs a non-null options.doc: a second run would append the rows
// again and connect the signals twice. The order matters: items are filled, joined to their
// parents and put into the model before the signals are connected, and the default selection comes
// last, through the same sync as later changes.
void SelectComponentsPage::build_tree() {
  InstalledProducts installed;
  // Just the update wizard looks at what is installed; otherwise, or without configuration data,
  // the tree is handed an empty set.
  if (wizard_kind_ == SelectionWizard::update && options.config_data) {
    installed.products = options.config_data->get_installed_product();
    for (const std::string& key : installed.products)
      installed.components[key] = options.config_data->get_components(key);
  }
  const Machine64 machine = context_.os->is_64bit() ? Machine64::yes : Machine64::no;
  tree_ = std::make_unique<ComponentTree>(*options.doc, options, wizard_kind_, std::move(installed), machine);

  const std::vector<ComponentRow>& rows = tree_->rows();
  // The three vectors are indexed by tree row id, so items_[7] and install_cells_[7] belong to the
  // same row. The pointers do not own the items; the model does once the rows are appended.
  items_.assign(rows.size(), nullptr);
  install_cells_.assign(rows.size(), nullptr);
  download_cells_.assign(rows.size(), nullptr);
  // Items start as clones of prototypes that hold what every row of their kind
  // carries (flags, check box, alignment, constant roles): a clone shares the
  // prototype's data until its own roles are set, so each item is written only
  // where it differs. The rows are fresh, so only what the tree says differs from a
  // new row is set (the later changes go through sync_row).
  QStandardItem size_prototype;
  size_prototype.setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  size_prototype.setEditable(false);
  QStandardItem package_prototype;
  package_prototype.setEditable(false);
  package_prototype.setCheckable(true);
  package_prototype.setData(false, IS_INSTALLED_DATA_ROLE);
  QStandardItem product_prototype;
  product_prototype.setEditable(false);
  product_prototype.setCheckable(true);
  product_prototype.setData(true, ROOT_COMPONENT_DATA_ROLE);
  // Returns a new item that nobody owns until appendRow takes it over.
  auto size_cell = [&size_prototype](const SizeCell& cell) {
    QStandardItem* item = size_prototype.clone();
    item->setText(qs(cell.text));
    if (!cell.enabled) item->setEnabled(false);
    return item;
  };
  for (std::size_t id = 0; id < rows.size(); ++id) {
    const ComponentRow& row = rows[id];
    QStandardItem* item = row.is_product() ? product_prototype.clone() : package_prototype.clone();
    item->setText(qs(row.text));
    item->setStatusTip(qs(row.status_tip));
    // The way back from an item to its tree row, read by update_selection. The size cells do not
    // carry it.
    item->setData(static_cast<int>(id), kRowIdRole);
    item->setData(qs(row.name), PACKAGE_NAME_DATA_ROLE);
    item->setData(qs(row.product), PACKAGE_PRODUCT_NAME_DATA_ROLE);
    if (row.is_product()) {
      item->setData(qs(row.selected_free), SELECTED_FREE_BIT_DATA_ROLE);
      item->setData(qs(row.selected_full), SELECTED_FULL_BIT_DATA_ROLE);
      QStringList hidden;
      hidden.reserve(static_cast<qsizetype>(row.hidden_packages.size()));
      for (const std::string& title : row.hidden_packages) hidden << qs(title);
      item->setData(hidden, PRODUCT_DEFAULT_PACKAGES);
      item->setData(row.bit64, BIT64_DATA_ROLE);
    }
    // Stored as 64-bit values, so sizes of 4 GiB and more are kept exactly.
    if (row.has_sizes) {
      item->setData(QVariant::fromValue<qulonglong>(row.download_size), PACKAGE_DOWNLOAD_SIZE_DATA_ROLE);
      item->setData(QVariant::fromValue<qulonglong>(row.install_size), PACKAGE_INSTALL_SIZE_DATA_ROLE);
      // The package prototype already says false, so a package needs the write only when it is
      // installed. The product prototype has no such value, so a product with sizes is written in
      // both cases.
      if (row.is_product() || row.installed) item->setData(row.installed, IS_INSTALLED_DATA_ROLE);
    }
    if (row.italic) {
      QFont font = item->font();
      font.setItalic(true);
      item->setFont(font);
    }
    if (!row.checkable) item->setCheckable(false);
    if (row.checked) item->setCheckState(Qt::Checked);
    if (!row.enabled) item->setEnabled(false);
    items_[id] = item;
    install_cells_[id] = size_cell(row.install_cell);
    download_cells_[id] = size_cell(row.download_cell);
  }
  // Rows below go into their parents while these are outside the model, and the
  // top-level rows last, so the view hears of each product once, not of each row.
  for (std::size_t id = 0; id < rows.size(); ++id) {
    // A negative parent marks a row that is skipped here. Since the first loop has created every
    // item, a child may have a lower id than its parent.
    const int parent = rows[id].parent;
    if (parent >= 0)
      items_[static_cast<std::size_t>(parent)]->appendRow({items_[id], install_cells_[id], download_cells_[id]});
  }
  for (const int top : tree_->top_level_rows()) {
    const auto id = static_cast<std::size_t>(top);
    model->appendRow({items_[id], install_cells_[id], download_cells_[id]});
  }
  // The result is dropped on purpose: the items were just written from these rows, so reporting
  // them as changed would only make the next sync compare them again.
  tree_->take_changed_rows();

  // The view gets its selection model when the model is set on it, so a later setModel would leave
  // this connection on the old one.
  connect(componentTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SelectComponentsPage::update_description);
  // Connected after the rows are in place, so filling the model does not reach update_selection as
  // if the user had clicked.
  connect(model, &QStandardItemModel::itemChanged, this, &SelectComponentsPage::update_selection);
  // Standalone and DVD runs open all levels; other runs open just the top-level products, leaving
  // deeper levels folded.
  if (options.standalone || is_dvd_devices(options)) {
    componentTree->expandAll();
  } else {
    for (int top = 0; top < model->rowCount(); ++top) componentTree->expand(model->index(top, COMPONENT_COL));
  }
  for (int column = 0; column < model->columnCount(); ++column) componentTree->resizeColumnToContents(column);
  // Stands in the description box until a row is selected.
  DescriptionsLabel->setText(qs(std::string(INSTALLER_NAME) + " " + options.version));

  tree_->set_default_selection();
  sync();
}

// Copies one tree row into its items, writing only differences. The guard is needed because each
// write emits itemChanged at once, while the row is half updated. Say the tree has just checked a
// row whose item is still unchecked: setText would call update_selection, which would see
// unchecked against checked and clear the tree's check again. The old guard value is put back
// instead of false, so a nested call does not lift the guard of an outer one.
void SelectComponentsPage::sync_row(int id) {
  const ComponentRow& row = tree_->row(id);
  QStandardItem* item = items_[static_cast<std::size_t>(id)];
  const bool guard = do_not_update;
  do_not_update = true;
  const QString text = qs(row.text);
  if (item->text() != text) item->setText(text);
  if (item->font().italic() != row.italic) {
    QFont font = item->font();
    font.setItalic(row.italic);
    item->setFont(font);
  }
  if (item->isCheckable() != row.checkable) item->setCheckable(row.checkable);
  const Qt::CheckState state = row.checked ? Qt::Checked : Qt::Unchecked;
  if (item->checkState() != state) item->setCheckState(state);
  if (item->isEnabled() != row.enabled) item->setEnabled(row.enabled);
  // Rows without sizes are left alone, as build_tree gives them no installed state of their own.
  if (row.has_sizes && item->data(IS_INSTALLED_DATA_ROLE).toBool() != row.installed)
    item->setData(row.installed, IS_INSTALLED_DATA_ROLE);
  set_cell(install_cells_[static_cast<std::size_t>(id)], row.install_cell);
  set_cell(download_cells_[static_cast<std::size_t>(id)], row.download_cell);
  do_not_update = guard;
}

// Has to follow each change to the tree, since one check can alter other rows as well as the
// totals.
void SelectComponentsPage::sync() {
  for (const int row : tree_->take_changed_rows()) sync_row(row);
  show_required_space();
}

// A figure that does not apply is 0 in the member but blank on screen: a local install shows no
// download size, and a download-only run shows no install size. validatePage later reads the
// install total from here.
void SelectComponentsPage::show_required_space() {
  const bool network = !options.local_install;
  total_required_download_space = network ? tree_->required_download_space() : 0;
  total_required_install_space = options.download_only ? 0 : tree_->required_install_space();
  total_required_download_space_label->setText(network ? qs(format_bytes(total_required_download_space)) : QString());
  total_required_install_space_label->setText(
      options.download_only ? QString() : qs(format_bytes(total_required_install_space)));
}

// Measures once per entry and keeps the result in available_, which validatePage compares with the
// required space. The titles and the download column are set both ways, because the source may
// have switched between local and network since the last entry.
void SelectComponentsPage::refresh_available_space() {
  const bool network = !options.local_install;
  available_ = measure_available_space(options, context_);
  componentTree->setColumnHidden(DOWNLOAD_SIZE_COL, !network);
  if (network) {
    install_title_label->setText(options.download_only ? QString() : QStringLiteral("Install:"));
    download_title_label->setText(QStringLiteral("Download:"));
    total_available_download_space = available_.download;
    total_available_download_space_label->setText(qs(format_bytes(total_available_download_space)));
  } else {
    install_title_label->clear();
    download_title_label->clear();
    total_available_download_space = 0;
    total_available_download_space_label->clear();
  }
  total_available_install_space = options.download_only ? 0 : available_.install;
  total_available_install_space_label->setText(
      options.download_only ? QString() : qs(format_bytes(total_available_install_space)));
}

// When the user goes back and comes forward again, the tree is kept with its checks, except in the
// service-pack wizard, which returns to the default selection.
void SelectComponentsPage::initializePage() {
  if (!page_initialized) {
    build_tree();
    page_initialized = true;
  } else if (wizard_kind_ == SelectionWizard::service_pack) {
    tree_->set_default_selection();
  }
  sync();  // the run's source may have changed since the last visit
  refresh_available_space();
  // Outside an InstallWizard the cast gives null and no driver is started.
  if (options.test_mode)
    if (auto* installer = qobject_cast<InstallWizard*>(wizard()))
      installer->start_test_driver(*this, "select_component_page");
}

// itemChanged fires for any change to any item, so size cells, items without a row id and writes
// made by sync_row are filtered out first. The check is then compared with the tree: an item now
// checked whose row says false is a real click and goes to set_checked, while equal values mean
// that something else changed, such as the text.
void SelectComponentsPage::update_selection(QStandardItem* item) {
  if (do_not_update || item == nullptr || item->column() != COMPONENT_COL || !tree_) return;
  const QVariant id = item->data(kRowIdRole);
  if (!id.isValid()) return;
  const bool checked = item->checkState() == Qt::Checked;
  if (tree_->row(id.toInt()).checked == checked) return;  // not a change of the check
  tree_->set_checked(id.toInt(), checked);
  sync();
}

// The signal lists only what was newly selected, so when a row is merely deselected the list is
// empty and the last description stays. A click may land in a size column; the sibling in column 0
// is used because that item carries the status tip.
void SelectComponentsPage::update_description(const QItemSelection& selected, const QItemSelection&) {
  const QModelIndexList indexes = selected.indexes();
  if (indexes.isEmpty()) return;
  const QModelIndex first = indexes.first();
  if (QStandardItem* item = model->itemFromIndex(first.sibling(first.row(), COMPONENT_COL)))
    DescriptionsLabel->setText(item->statusTip());
}

void SelectComponentsPage::set_select_deselect_all() {
  if (!tree_) return;
  tree_->set_select_deselect_all();
  sync();
}

// The hook takes product keys, whereas select_package takes titles. Both go through the tree and
// sync, so dependent rows and totals change as they do after a click.
void SelectComponentsPage::select_product(const QStringList& products) {
  if (!tree_) return;
  std::vector<std::string> keys;
  for (const QString& key : products) keys.push_back(key.toStdString());
  tree_->select_product(keys);
  sync();
}

void SelectComponentsPage::select_package(const QStringList& packages) {
  if (!tree_) return;
  std::vector<std::string> titles;
  for (const QString& title : packages) titles.push_back(title.toStdString());
  tree_->select_package(titles);
  sync();
}

// The result is always false, so validatePage can return it directly. An empty message refuses
// without a box.
bool SelectComponentsPage::refuse(const SelectionRefusal& refusal) {
  // The box stays open over the page after the handler returned; it goes when closed.
  if (!refusal.message.empty()) {
    auto* box = new MessageDialogBox(this, options, refusal.message, refusal.args);
    box->setAttribute(Qt::WA_DeleteOnClose);
  }
  return false;
}

// Space is checked first, so when it is short get_selection does not run and asks nothing. The
// install figure is the displayed total, 0 for a download-only run; the download figure comes
// straight from the tree, not from the total that is zeroed for a local install.
bool SelectComponentsPage::validatePage() {
  if (!tree_) return false;
  if (const auto refusal = check_disk_space(options, total_required_install_space, tree_->required_download_space(),
                                            available_))
    return refuse(*refusal);
  const auto ask = [this](const std::string& key, const std::vector<std::string>& args) {
    MessageDialogBox question(this, options, key, args);
    // Any reply other than Yes counts as no.
    return question.reply() == QMessageBox::Yes;
  };
  if (const auto refusal = get_selection(*tree_, *options.doc, options, context_, ask)) return refuse(*refusal);
  return true;
}

// QWizard may ask for the next page before this one was entered, so a missing tree counts as
// sylvar not being installed.
int SelectComponentsPage::nextId() const {
  const bool sylvar_installed = tree_ && tree_->installed().has("sylvar");
  return next_after_component_selection(options, sylvar_installed ? SylvarInstalled::yes : SylvarInstalled::no);
}

}  // namespace velmor
