#pragma once

#include <QWizardPage>

#include <map>
#include <string>

#include "engine/core/options.h"
#include "engine/install/service_pack_targets.h"
#include "engine/platform/context.h"

class QGroupBox;
class QLineEdit;
class QTableWidget;

namespace velmor {

// The destination of a service pack: an existing installation of the same base
// version, picked from those detected through the registry (Windows) or typed
// or browsed. On Next the service pack's products installed there are handed to
// the component selection in `sp_install_product`.
class ServicePackDestinationPage : public QWizardPage {
  Q_OBJECT

 public:
  // `context` is the machine: its registry, file system and platform word.
  explicit ServicePackDestinationPage(Options& options, const platform::Context& context = platform::machine(),
                                      QWidget* parent = nullptr);

  void initializePage() override;
  bool isComplete() const override;
  bool validatePage() override;

  Options& options;
  std::map<std::string, std::string> sp_product_list;  // product key -> instance-id file
  DetectedInstallations sp_install_dict;                // directory (lower case) -> product keys
  std::string base_version;
  std::string sp_version;

  QGroupBox* extInstalledGroupBox;
  QTableWidget* extInstalledTableWidget;
  QGroupBox* chooseDestGroupBox;
  QLineEdit* chooseDestEdit;

 public slots:
  void on_existing_installed_list_selected(int row, int column);
  void on_browse();
  void on_finished_editing_target_dir();

 private:
  void get_existing_installed_dir();

  const platform::Context& context_;
};

}  // namespace velmor
