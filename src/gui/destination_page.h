#pragma once

#include <QWizardPage>

#include <cstdint>
#include <string>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/uninstall/product_uninstall.h"
#include "engine/uninstall/uninstaller_wrapper.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velmor {

// Where the software goes: the destination, the directory for downloaded
// installation files (network installations) and, on Windows, the Start-menu
// program folder. Shows free space as the paths change, checks the path names,
// proves each directory can be written or created and, for a new installation,
// offers to uninstall an installation found in the destination.
class DestinationPage : public QWizardPage {
  Q_OBJECT

 public:
  // `host` gives the machine (file system, disks, shell folders) and the
  // front-end the uninstaller asks through; `uninstall_parent` cleans the
  // installer's own files after a complete uninstallation.
  DestinationPage(Options& options, ConsoleLogger& logger, UninstallHost host,
                  UninstallParent* uninstall_parent = nullptr, QWidget* parent = nullptr);

  void initializePage() override;
  bool validatePage() override;
  void cleanupPage() override;

  // The fields' defaults.
  std::string get_destination_dir() const;
  std::string get_temporary_dir() const;
  // Silent (`alert` false) or shown path-name checks of the fields.
  bool check_destination_dir(bool alert);
  bool check_temporary_dir(bool alert);
  // Whether `path` can be written or created; shows `no_create_dir_permission`.
  bool check_target_dir(const std::string& dir_type, const std::string& path);
  // Free space labels; 0 measures the field's path.
  void set_destination_dir_avail_disk_space(std::uint64_t space = 0);
  void set_temporary_dir_avail_disk_space(std::uint64_t space = 0);

  Options& options;
  ConsoleLogger& logger;
  std::string all_users_program_dir;  // Windows: the all-users Start-menu programs folder

  QGroupBox* DestinationDirGroupBox;
  QLineEdit* DestinationDirEdit;
  QPushButton* SelectDestinationDirButton;
  QLabel* DestinationDirDiskSpace;
  QGroupBox* TemporaryDirGroupBox;
  QLineEdit* TemporaryDirEdit;
  QPushButton* TemporaryDirSelectButton;
  QLabel* TemporaryDirDiskSpace;
  QCheckBox* RemoveTempFilesCheckbox;
  QCheckBox* DownloadOnlyCheckbox;
  // Windows only; null on Linux.
  QGroupBox* ProgramFolderGroupBox = nullptr;
  QLineEdit* ProgramFolderEdit = nullptr;
  QListWidget* ProgramFolderListWidget = nullptr;

 public slots:
  void on_finished_editing_destination_dir();
  void on_finished_editing_temporary_dir();
  void on_select_destination_dir();
  void on_select_temp_dir();
  void on_program_list_selected(QListWidgetItem* item);
  void on_check_download_only(bool checked);

 private:
  bool windows() const;
  std::string field(const QLineEdit* edit) const;
  std::string choose_directory(const QLineEdit* edit, const QString& title);
  bool check_field(const QLineEdit* edit, bool alert);
  bool check_lumetra_bin(const std::string& product);
  void show_free_space(QLabel* label, const QLineEdit* edit, std::uint64_t space);

  UninstallHost host_;
  UninstallParent* uninstall_parent_;
};

}  // namespace velmor
