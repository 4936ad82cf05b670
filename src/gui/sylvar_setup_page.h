#pragma once

#include <QFileDialog>
#include <QString>
#include <QWizardPage>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/options.h"
#include "engine/platform/context.h"
#include "engine/sylvar/matlab_search.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace velmor {

// Where the DSP tool is set up for MATLAB: no set-up, MATLAB installations found
// on the machine (picked from a list on Windows, the one of the search path on
// Linux), or a MATLAB directory typed or browsed. On Next the choice goes into
// `matlab_dir` (and on Linux `matlab_script`) for the set-up run after the
// installation. The rules live in the engine's `decide_sylvar_next`.
class SylvarSetupPage : public QWizardPage {
  Q_OBJECT

 public:
  // The directory dialog: parent, title, starting directory and dialog options;
  // the chosen directory, or an empty text when the user cancelled.
  using DirectoryChooser =
      std::function<QString(QWidget* parent, const QString& title, const QString& start, QFileDialog::Options)>;

  // `context` is the machine: registry, file system and environment (HOME). It
  // is copied.
  explicit SylvarSetupPage(Options& options, const platform::Context& context = platform::machine(),
                           QWidget* parent = nullptr);

  // The first entry finds the installed MATLABs and sets the options up; every
  // entry renews the other-directory option's text.
  void initializePage() override;
  // Stores the choice; stays on the page after one message when it cannot be used.
  bool validatePage() override;

  // Windows: appends the catalogue's supported releases to `matlab_version` and
  // takes the oldest as `matlab_base_version`.
  void get_supported_matlab_version_from_xml();
  // Whether MATLAB is installed in `path` ("bin\matlab.exe" below it).
  bool checkMatlabPath(const std::string& path) const;
  // The MATLAB installations registered on Windows; found when there is one.
  std::pair<bool, std::vector<FoundMatlab>> getWindowsMatlabPath() const;
  // HOME's ".matlab7rc.sh" on Linux, when it exists and may be written.
  std::pair<bool, std::string> getLinuxMatlabPath() const;

  Options& options;
  std::string matlab_base_version{DEFAULT_MATLAB_BASE_VERSION};
  bool initialized = false;

  QRadioButton* noMatlabRadioButton;
  QRadioButton* installedMatlabRadioButton;
  QListWidget* matlabListWidget;
  QRadioButton* chooseMatlabRadioButton;
  QLineEdit* matlabDirEdit;
  QPushButton* browseButton;

  // Opens the directory dialog; tests put their own answer in its place.
  DirectoryChooser choose_directory;

 public slots:
  void on_selection_changed();
  void on_browse();

 private:
  bool windows() const;
  void list_windows_matlab();

  platform::Context context_;
};

}  // namespace velmor
