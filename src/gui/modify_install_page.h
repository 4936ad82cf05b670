#pragma once

#include <QGroupBox>
#include <QPushButton>
#include <QWizardPage>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "engine/uninstall/product_uninstall.h"
#include "engine/uninstall/uninstaller_wrapper.h"

class QListWidget;
class QListWidgetItem;

namespace velmor {

class ModifyInstallPage;

// One row of the installed products: a group box named after the product key.
class ListItemGroupBoxWidget : public QGroupBox {
  Q_OBJECT

 public:
  using QGroupBox::QGroupBox;
};

// "Remove" of one row: uninstalls its product.
class RemoveButtonWidget : public QPushButton {
  Q_OBJECT

 public:
  RemoveButtonWidget(std::string product, QListWidgetItem* item, ModifyInstallPage* page, std::string product_name,
                     std::string instanceguid, QWidget* parent = nullptr);

  // Uninstalls the product without asking; true on success.
  bool remove_component();

  std::string product;
  QListWidgetItem* item;
  ModifyInstallPage* page;
  std::string product_name;
  std::string instanceguid;

 public slots:
  // Asks `uninstall_product`, then removes on Yes.
  void on_click();
};

// "Remove All": every listed product, from the bottom row up.
class RemoveAllButtonWidget : public QPushButton {
  Q_OBJECT

 public:
  RemoveAllButtonWidget(ModifyInstallPage* page, QWidget* parent = nullptr);
  ModifyInstallPage* page;

 public slots:
  void on_click();
};

// The first page of the update wizard: the products recorded as installed, their
// removal one by one or all at once, the way on into the wizard to add
// components, and Finish, which ends the program (and, once every product is
// gone, removes the installer's own files from the installation).
class ModifyInstallPage : public QWizardPage {
  Q_OBJECT

 public:
  // `gui_parent` removes the installer's files; `host` gives the machine and the
  // front-end of the uninstallations.
  ModifyInstallPage(Options& options, ConsoleLogger& logger, UninstallParent& gui_parent, UninstallHost host,
                    QWidget* parent = nullptr);

  void initializePage() override;
  bool validatePage() override;
  bool isComplete() const override;

  // Fills the list from the installation record.
  void set_List_widget_data();
  // UI test driver: removes the rows of these products without asking.
  void test_remove_component(const std::vector<std::string>& product_list);
  // The row's remove button of a product; null when it is not listed.
  RemoveButtonWidget* remove_button_of(const std::string& product) const;

  Options& options;
  ConsoleLogger& logger;
  UninstallParent& parent;
  std::string install_dir;
  std::string debug_zip;
  std::string install_log;
  std::unique_ptr<LogFile> logfile;
  mutable bool remove_installer_dir = false;
  bool enable_finish_button = false;
  bool goto_next_page = false;
  mutable bool show_complete = false;
  // Ends the program when Finish is pressed without going on; tests replace it.
  std::function<void(int)> end_program;

  QListWidget* ListWidget;
  RemoveAllButtonWidget* RemoveAllButton;
  QPushButton* InstallNewComponentButton;
  QPushButton* CancelButton;

 public slots:
  void install_new_on_click();

 private:
  friend class RemoveButtonWidget;
  friend class RemoveAllButtonWidget;
  void add_row(const std::string& product);

  UninstallHost host_;
};

}  // namespace velmor
