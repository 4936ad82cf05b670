#include "gui/page_picture.h"

#include <QIcon>
#include <QPixmap>
#include <QWizardPage>

#include <filesystem>

namespace velmor {

namespace {

QPixmap load(const std::string& exe_dir, const std::string& file) {
  QPixmap picture;
  picture.load(QString::fromStdString((std::filesystem::path(exe_dir) / file).string()));
  return picture;
}

}  // namespace

void set_page_picture(QWizardPage& page, const std::string& exe_dir, const std::string& file) {
  const QPixmap picture = load(exe_dir, file);
  if (!picture.isNull()) page.setPixmap(QWizard::WatermarkPixmap, picture);
}

void set_window_icon(QWidget& window, const std::string& exe_dir, const std::string& file) {
  const QPixmap picture = load(exe_dir, file);
  if (!picture.isNull()) window.setWindowIcon(QIcon(picture));
}

}  // namespace velmor
