/*
 * Lets the user name the existing installation that a service pack goes into, and on Next turns
 * that directory into a product list and a target directory in the options. On Windows the
 * installations found in the registry fill a table once, at construction. Clicking a row or
 * browsing merely puts a path into the edit field, and validatePage works from that field alone.
 * If its text matches a table row, the products found with that row are used; otherwise the
 * directory is searched for each product's marker file.
 */
#include "gui/service_pack_destination_page.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/core/message_catalogue.h"
#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/platform/permissions.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/page_dialogs.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

// The web edition of the main product and its 64-bit part take no service pack.
// Their instance-id files are those of the subscription edition, so a file found
// in the directory never means that the web edition is there to be patched:
// taking it would put the web edition over a subscription installation.
bool is_web_edition(const std::string& product) { return product == "lumetra_free" || product == "lumetra_free_64bit"; }

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Puts the separator before an item only when there is text already: two items "a" and "b" give
// "a, b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

ServicePackDestinationPage::ServicePackDestinationPage(Options& options, const platform::Context& context,
                                                       QWidget* parent)
    : QWizardPage(parent), options(options), context_(context) {
  setObjectName(QStringLiteral("sp_destination_page"));
  setTitle(QStringLiteral("Select Destination"));
  setSubTitle(QStringLiteral("Select the appropriate installation instance to update."));

  // Without a catalogue the list stays empty, and the marker search in validatePage can then find
  // no product.
  if (options.doc != nullptr) sp_product_list = get_sp_product_list(*options.doc);
  base_version = get_base_version(options.version);
  sp_version = options.version;

  extInstalledGroupBox =
      new QGroupBox(QStringLiteral("Apply Service Pack into the Detected Installation"), this);
  extInstalledGroupBox->setObjectName(QStringLiteral("extInstalledGroupBox"));
  auto* pick = new QLabel(QStringLiteral("Select the Velmor Tavrel Suite instance that you want to update below:"),
                          extInstalledGroupBox);
  pick->setWordWrap(true);
  extInstalledTableWidget = new QTableWidget(extInstalledGroupBox);
  extInstalledTableWidget->setObjectName(QStringLiteral("extInstalledTableWidget"));
  extInstalledTableWidget->setMinimumHeight(10);
  extInstalledTableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  extInstalledTableWidget->setColumnCount(2);
  extInstalledTableWidget->setHorizontalHeaderLabels({QStringLiteral("Install Directory"), QStringLiteral("Installed Products")});
  extInstalledTableWidget->setShowGrid(false);
  extInstalledTableWidget->verticalHeader()->hide();
  extInstalledTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* detected_layout = new QVBoxLayout(extInstalledGroupBox);
  detected_layout->addWidget(pick);
  detected_layout->addWidget(extInstalledTableWidget);

  chooseDestGroupBox =
      new QGroupBox(QStringLiteral("Apply Service Pack into the Selected Installation Directory"), this);
  chooseDestGroupBox->setObjectName(QStringLiteral("chooseDestGroupBox"));
  chooseDestEdit = new QLineEdit(chooseDestGroupBox);
  chooseDestEdit->setObjectName(QStringLiteral("chooseDestEdit"));
  auto* browse = new QPushButton(QStringLiteral("Browse"), chooseDestGroupBox);
  auto* choose_layout = new QGridLayout(chooseDestGroupBox);
  choose_layout->addWidget(new QLabel(QStringLiteral("Installation Directory:"), chooseDestGroupBox), 0, 0, 1, 2);
  choose_layout->addWidget(chooseDestEdit, 1, 0);
  choose_layout->addWidget(browse, 1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(extInstalledGroupBox, 1);
  layout->addWidget(chooseDestGroupBox);
  layout->addStretch(0);

  // The lookup has to come before the table is filled from it. On other platforms the table is
  // hidden, and the edit field is the way to name a directory.
  if (is_windows(options.platform)) {
    sp_install_dict = get_existing_installation_from_windows_registry(*context_.os, *context_.files,
                                                                        sp_product_list, sp_version);
    get_existing_installed_dir();
  } else {
    extInstalledGroupBox->hide();
  }

  connect(extInstalledTableWidget, &QTableWidget::cellClicked, this,
          &ServicePackDestinationPage::on_existing_installed_list_selected);
  connect(browse, &QPushButton::clicked, this, &ServicePackDestinationPage::on_browse);
  // textChanged also fires for setText, so a table click or a chosen directory updates the Next
  // button just as typing does.
  connect(chooseDestEdit, &QLineEdit::textChanged, this, &ServicePackDestinationPage::on_finished_editing_target_dir);

  set_page_picture(*this, options.exe_dir, "page_destination.png");
}

// Table row n shows entry n of sp_install_dict, and validatePage uses the row number as an index
// into it, so the table must not be sorted or filtered on its own.
void ServicePackDestinationPage::get_existing_installed_dir() {
  extInstalledTableWidget->setRowCount(0);
  if (sp_install_dict.empty()) {
    // The placeholder occupies a real row whose text is no directory. That is why the click
    // handler and validatePage test sp_install_dict rather than the row count.
    extInstalledTableWidget->setRowCount(1);
    extInstalledTableWidget->setItem(0, 0, new QTableWidgetItem(QStringLiteral("No installation found.")));
    extInstalledTableWidget->setEnabled(false);
  } else {
    extInstalledTableWidget->setRowCount(static_cast<int>(sp_install_dict.size()));
    int row = 0;
    for (const auto& [dir, products] : sp_install_dict) {
      auto* dir_item = new QTableWidgetItem(qs(normalize_path(dir, options.platform)));
      dir_item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      auto* products_item = new QTableWidgetItem(qs(joined(products)));
      // Without flags the product list can't be selected; the directory cell beside it can.
      products_item->setFlags(Qt::NoItemFlags);
      extInstalledTableWidget->setItem(row, 0, dir_item);
      extInstalledTableWidget->setItem(row, 1, products_item);
      ++row;
    }
  }
  extInstalledTableWidget->resizeColumnsToContents();
}

// Reads column 0 whichever column was clicked.
void ServicePackDestinationPage::on_existing_installed_list_selected(int row, int) {
  if (sp_install_dict.empty()) return;
  if (QTableWidgetItem* item = extInstalledTableWidget->item(row, 0)) chooseDestEdit->setText(item->text());
}

// Cancelling the dialog returns an empty string, which leaves the field as it was.
void ServicePackDestinationPage::on_browse() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Select Installation Directory"), chooseDestEdit->text(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::ReadOnly);
  if (!chosen.isEmpty()) chooseDestEdit->setText(chosen);
}

// Makes the wizard ask isComplete again and enable or disable Next accordingly.
void ServicePackDestinationPage::on_finished_editing_target_dir() { emit completeChanged(); }

void ServicePackDestinationPage::initializePage() {
  if (options.test_mode)
    if (auto* installer = qobject_cast<InstallWizard*>(wizard()))
      installer->start_test_driver(*this, "sp_destination_page");
}

// Checks just for text, so typing causes no disk access; whether the directory is usable is left
// to validatePage.
bool ServicePackDestinationPage::isComplete() const { return !chooseDestEdit->text().isEmpty(); }

// The product list is cleared first, so products from an earlier attempt do not pile up when the
// user comes back. target_dir is written only on success, and a refusal leaves it unchanged.
bool ServicePackDestinationPage::validatePage() {
  const std::string dir = chooseDestEdit->text().toStdString();
  options.sp_install_product.clear();
  // The write test takes the host path, while the file interface is asked with the path as
  // entered.
  const std::string local = context_.files->host_path(dir);
  if (!context_.files->is_directory(dir) || !platform::is_writable(local))
    return refuse(this, options, "no_install_permission", {dir});

  bool detected = false;
  for (int row = 0; row < extInstalledTableWidget->rowCount() && !sp_install_dict.empty(); ++row) {
    const QTableWidgetItem* item = extInstalledTableWidget->item(row, 0);
    // The comparison is exact, against the normalized path shown in the table. A typed path that
    // differs in letter case or by a trailing separator does not match and goes to the marker
    // search instead.
    if (item == nullptr || item->text().toStdString() != dir) continue;
    options.sp_install_product = sp_install_dict[static_cast<std::size_t>(row)].second;
    detected = true;
    break;
  }
  // A directory matched in the table skips this whole block, including the question about the web
  // edition.
  if (!detected) {
    const auto installed = [&](const std::string& marker) {
      return context_.files->exists(join_install_path(options.platform, dir, marker));
    };
    // The web edition of the main product takes no service pack: the user decides
    // before any other product is looked at.
    bool skip_lumetra = false;
    // The question comes up only if the service pack covers lumetra, its marker is in the
    // directory and the web edition's hidden file exists below the product directory.
    if (const auto lumetra = sp_product_list.find("lumetra"); lumetra != sp_product_list.end() && installed(lumetra->second)) {
      const std::string product_dir =
          join_install_path(options.platform, dir, get_product_install_dir("lumetra", options.platform));
      if (context_.files->exists(
              join_install_path(options.platform, product_dir, get_web_edition_hidden_file(options.platform)))) {
        DialogMessage question = catalogue_message("unsupported_sp_install");
        question.text += " Click \"No\" to select other installation directory.";
        MessageDialogBox box(this, options, question);
        // Any answer but Yes keeps the user on the page to choose another directory. Yes goes on
        // with the remaining products.
        if (box.reply() != QMessageBox::Yes) return false;
        skip_lumetra = true;
      }
    }
    // Suppose the directory holds the markers of lumetra and lumetra_64bit and nothing else, and
    // the user answered Yes. Both are skipped, the list stays empty, and the check after the loop
    // refuses the directory.
    for (const auto& [product, marker] : sp_product_list) {
      // Left out with its 64-bit part, which has its own key.
      if (skip_lumetra && (product == "lumetra" || product == "lumetra_64bit")) continue;
      if (is_web_edition(product)) continue;
      if (installed(marker)) options.sp_install_product.push_back(product);
    }
  }
  if (options.sp_install_product.empty()) return refuse(this, options, "invalid_sp_install_directory");
  options.target_dir = normalize_path(dir, options.platform);
  return true;
}

}  // namespace velmor
