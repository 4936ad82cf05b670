/*
 * Lists the installed products and uninstalls them one at a time or all together. initializePage
 * fills the list from the installation record, and both kinds of remove button end in
 * RemoveButtonWidget::remove_component, which runs the uninstaller, drops the row on success and
 * emits completeChanged. The wizard then calls isComplete, which notices an emptied list. The
 * flags remove_installer_dir and goto_next_page carry the outcome to validatePage, which cleans up
 * and then either goes on or ends the program.
 */
#include "gui/modify_install_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QWizard>

#include <cstdlib>
#include <iostream>

#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/record/installation_record.h"
#include "engine/uninstall/uninstaller.h"
#include "gui/install_wizard.h"
#include "gui/page_dialogs.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The directory above `path` in the platform's form ("" when there is none).
std::string parent_of(const std::string& path, const std::string& platform) {
  // Trailing separators go first, or the cut would only strip them: "/opt/velmor/bin/" becomes
  // "/opt/velmor/bin" and then "/opt/velmor". The size check keeps a lone "/" from being emptied.
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || (is_windows(platform) && trimmed.back() == '\\')))
    trimmed.pop_back();
  const std::size_t cut = is_windows(platform) ? trimmed.find_last_of("\\/") : trimmed.find_last_of('/');
  if (cut == std::string::npos) return std::string();
  // A separator at position 0 is the root itself and is kept, so "/velmor" gives "/" and not an
  // empty string.
  return cut == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, cut);
}

// std::exit does not unwind the stack, so local objects of the callers are not destroyed.
void end_the_program(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(status);
}

}  // namespace

RemoveButtonWidget::RemoveButtonWidget(std::string product, QListWidgetItem* item, ModifyInstallPage* page,
                                       std::string product_name, std::string instanceguid, QWidget* parent)
    : QPushButton(QStringLiteral("Remove"), parent),
      product(std::move(product)),
      item(item),
      page(page),
      product_name(std::move(product_name)),
      instanceguid(std::move(instanceguid)) {
  connect(this, &QPushButton::clicked, this, &RemoveButtonWidget::on_click);
}

void RemoveButtonWidget::on_click() {
  if (ask_yes(page, page->options, "uninstall_product", {product_name})) remove_component();
}

bool RemoveButtonWidget::remove_component() {
  Uninstaller uninstaller(page->options, product, page->options.version, page->install_dir, page->logger,
                          page->logfile.get(), FrontEnd::wizard, page->host_, instanceguid, product_name);
  const auto [ok, message] = uninstaller.uninstall();
  // Copied to a local because this button may go with its row below, after which its members must
  // not be read.
  ModifyInstallPage* owner = page;
  if (ok) {
    // The row owns this button: it goes with the row, after this handler's last use of it.
    delete owner->ListWidget->takeItem(owner->ListWidget->row(item));
  } else {
    show_and_wait(owner, owner->options, "critical_message_box", {message});
  }
  // Set on failure as well as success, and before the signal, because isComplete returns this flag
  // when the wizard reacts to completeChanged.
  owner->enable_finish_button = true;
  emit owner->completeChanged();
  return ok;
}

RemoveAllButtonWidget::RemoveAllButtonWidget(ModifyInstallPage* page, QWidget* parent)
    : QPushButton(QStringLiteral("Remove All"), parent), page(page) {
  connect(this, &QPushButton::clicked, this, &RemoveAllButtonWidget::on_click);
}

void RemoveAllButtonWidget::on_click() {
  // The buttons and names are collected before anything is removed, since each successful removal
  // takes a row out of the list and shifts the rows below it.
  std::vector<RemoveButtonWidget*> rows;
  std::vector<std::string> names;
  for (int row = 0; row < page->ListWidget->count(); ++row) {
    auto* box = page->ListWidget->itemWidget(page->ListWidget->item(row));
    auto* button = box != nullptr ? box->findChild<RemoveButtonWidget*>() : nullptr;
    if (button == nullptr) continue;
    rows.push_back(button);
    names.push_back(button->product_name);
  }
  bool all_removed = true;
  if (!names.empty()) {
    // Any answer but Yes leaves the list and the page's flags as they were.
    if (!ask_yes(page, page->options, "uninstall_products", {format_product_title_to_list_item(names)})) return;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      // The first failure ends the run: with rows A, B, C and a failure at B, C is gone while B
      // and A stay listed, and the installer directory is not marked for removal.
      if (!(*it)->remove_component()) {
        all_removed = false;
        break;
      }
    }
  }
  page->remove_installer_dir = all_removed;
  page->enable_finish_button = true;
  emit page->completeChanged();
}

ModifyInstallPage::ModifyInstallPage(Options& options, ConsoleLogger& logger, UninstallParent& gui_parent,
                                     UninstallHost host, QWidget* parent_widget)
    : QWizardPage(parent_widget), options(options), logger(logger), parent(gui_parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("modify_install_page"));
  setTitle(QStringLiteral("Maintenance"));
  setSubTitle(QStringLiteral("Update or uninstall the existing installation."));
  // A commit page shows the Commit button in place of Next, and the wizard does not let the user
  // come back to it. initializePage relabels that button.
  setCommitPage(true);
  end_program = end_the_program;

  std::optional<std::string> recorded;
  if (options.config_data != nullptr) recorded = options.config_data->get_install_directory();
  // The recorded directory wins; without a record, or without a directory in it, the directory
  // above the program is taken. The paths below are built from the result, so it has to be settled
  // first.
  install_dir = recorded.value_or(parent_of(options.exe_dir, options.platform));
  debug_zip = join_path(options.platform, install_dir, "velmor_inspector.log.zip");
  install_log = join_path(options.platform, install_dir, get_installer_logfile(options));
  logfile = LogFile::open(host_.context.files->host_path(install_log)).file;
  logger.info("Modify Install Page", Header::yes, logfile.get());

  ListWidget = new QListWidget(this);
  ListWidget->setObjectName(QStringLiteral("ListWidget"));
  ListWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  // Hidden until initializePage has filled it. isComplete takes a visible list without rows to
  // mean that everything is uninstalled, so showing it earlier would set off the final notice.
  ListWidget->hide();
  RemoveAllButton = new RemoveAllButtonWidget(this, this);
  RemoveAllButton->setObjectName(QStringLiteral("RemoveAllButton"));
  InstallNewComponentButton = new QPushButton(QStringLiteral("Modify Velmor Tavrel Suite"), this);
  InstallNewComponentButton->setObjectName(QStringLiteral("InstallNewComponentButton"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  // Not part of the layout; it stays hidden unless initializePage gives it to the wizard.
  CancelButton->hide();

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Currently installed products and updates :"), this), 0, 0, 1, 2);
  layout->addWidget(ListWidget, 1, 0, 1, 2);
  layout->addWidget(RemoveAllButton, 2, 1);
  layout->addWidget(InstallNewComponentButton, 3, 1);
  layout->setColumnStretch(0, 1);

  connect(InstallNewComponentButton, &QPushButton::clicked, this, &ModifyInstallPage::install_new_on_click);

  set_page_picture(*this, options.exe_dir, "page_banner.png");
}

void ModifyInstallPage::initializePage() {
  if (QWizard* w = wizard()) {
    w->setButtonText(QWizard::CommitButton, QStringLiteral("Finish"));
#ifndef Q_OS_MACOS
    // The wizard's own Cancel button, so that it still asks before cancelling.
    CancelButton->show();
    w->setButton(QWizard::CancelButton, CancelButton);
#endif
  }
  set_List_widget_data();
  ListWidget->show();
  if (options.test_mode)
    if (auto* installer = qobject_cast<InstallWizard*>(wizard()))
      installer->start_test_driver(*this, "modify_install_page");
}

void ModifyInstallPage::set_List_widget_data() {
  // Clearing first keeps a second call from listing products twice. Without a record the list
  // stays empty.
  ListWidget->clear();
  if (options.config_data == nullptr) return;
  std::vector<std::string> installed = options.config_data->get_installed_product();
  const auto listed = [&](const char* key) { return std::find(installed.begin(), installed.end(), key) != installed.end(); };
  if (listed("lumetra") && listed("lumetra_free")) {
    // Both editions share their marker file: the web edition's own marker decides.
    const std::string lumetra_dir = join_install_path(options.platform, install_dir, "lumetra");
    const std::string marker =
        join_install_path(options.platform, lumetra_dir, get_web_edition_hidden_file(options.platform));
    // Exactly one edition stays listed: with the marker present "lumetra" is dropped and
    // "lumetra_free" remains, without it the other way round. Both keys were found above, so the
    // find below cannot return end().
    const char* dropped = host_.context.files->exists(marker) ? "lumetra" : "lumetra_free";
    installed.erase(std::find(installed.begin(), installed.end(), dropped));
  }
  for (const std::string& product : installed) add_row(product);
}

// Needs a non-null options.config_data, which set_List_widget_data checks before calling. A
// product without a recorded name is shown under its key, and one without a date gets an empty
// date.
void ModifyInstallPage::add_row(const std::string& product) {
  const InstallationConfigData& record = *options.config_data;
  const std::string name = record.get_config_data(product, "product_name").value_or(product);
  const std::string date = record.get_config_data(product, "install_date").value_or("");

  auto* item = new QListWidgetItem(ListWidget);
  item->setSizeHint(QSize(400, 70));
  auto* box = new ListItemGroupBoxWidget(ListWidget);
  // remove_button_of finds the row by this name, so it must remain the bare product key.
  box->setObjectName(qs(product));
  auto* grid = new QGridLayout(box);
  auto* title = new QLabel(qs(name), box);
  title->setWordWrap(true);
  title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(title, 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Installed On : %1").arg(qs(date)), box), 0, 1, 1, 2);
  // The box is the button's parent, which is what lets findChild reach it from the row's widget.
  auto* remove = new RemoveButtonWidget(product, item, this, name, record.get_instanceguid_path(product, install_dir), box);
  remove->setObjectName(QStringLiteral("RemoveButton"));
  grid->addWidget(remove, 1, 2);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  ListWidget->setItemWidget(item, box);
}

RemoveButtonWidget* ModifyInstallPage::remove_button_of(const std::string& product) const {
  for (int row = 0; row < ListWidget->count(); ++row) {
    QWidget* box = ListWidget->itemWidget(ListWidget->item(row));
    if (box != nullptr && box->objectName() == qs(product)) return box->findChild<RemoveButtonWidget*>();
  }
  return nullptr;
}

void ModifyInstallPage::test_remove_component(const std::vector<std::string>& product_list) {
  // Each button is looked up just before use, because the removal before it may have changed the
  // rows. Unlisted products are skipped, and a failure does not stop the rest, unlike in Remove
  // All.
  for (const std::string& product : product_list)
    if (RemoveButtonWidget* button = remove_button_of(product)) button->remove_component();
}

// The wizard calls this again after each completeChanged, so the one-time work for an emptied list
// is done here, and the flags it sets are mutable because the method is const.
bool ModifyInstallPage::isComplete() const {
  if (ListWidget->count() == 0 && !ListWidget->isHidden() && !show_complete) {
    // Set before the notice is shown, so that another call while it is open, or later, does not
    // show it again.
    show_complete = true;
    CancelButton->setEnabled(false);
    RemoveAllButton->setEnabled(false);
    InstallNewComponentButton->setEnabled(false);
    remove_installer_dir = true;
    auto* self = const_cast<ModifyInstallPage*>(this);
    show_and_wait(self, options, "finish_uninstall", {std::string(INSTALLER_NAME), install_dir});
  }
  return enable_finish_button;
}

void ModifyInstallPage::install_new_on_click() {
  // Must be set before next(), which runs validatePage; with the flag still false that would end
  // the program instead of going on.
  goto_next_page = true;
  if (QWizard* w = wizard()) w->next();
}

bool ModifyInstallPage::validatePage() {
  if (remove_installer_dir) {
    logger.info(">>> Removing " + debug_zip + " ... ", Header::no, logfile.get());
    // Has to come before end_program, which by default does not return.
    parent.cleanup_installer_dir(install_dir, options.config_data);
  }
  if (goto_next_page) return true;
  end_program(0);
  // Reached only when end_program has been replaced by a function that returns; the wizard then
  // stays on this page.
  return false;
}

}  // namespace velmor
