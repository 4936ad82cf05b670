/*
 * Loads pictures from the program directory for pages and windows. Both setters go through load
 * and picture_path, which tells the watcher the path before the file is read, so missing pictures
 * are reported too.
 */
#include "gui/page_picture.h"

#include <QIcon>
#include <QPixmap>
#include <QWizardPage>

#include <filesystem>
#include <utility>

namespace velmor {

namespace {

// The one watcher shared by the process, created on first use; it starts empty, meaning nobody is
// told.
std::function<void(const std::string&)>& watcher() {
  static std::function<void(const std::string&)> instance;
  return instance;
}

QPixmap load(const std::string& exe_dir, const std::string& file) {
  QPixmap picture;
  // A failed load leaves the pixmap null, which both setters test.
  picture.load(picture_path(exe_dir, file));
  return picture;
}

}  // namespace

QString picture_path(const std::string& exe_dir, const std::string& file) {
  const std::string path = (std::filesystem::path(exe_dir) / file).string();
  if (watcher()) watcher()(path);
  return QString::fromStdString(path);
}

void set_page_picture(QWizardPage& page, const std::string& exe_dir, const std::string& file) {
  const QPixmap picture = load(exe_dir, file);
  if (!picture.isNull()) page.setPixmap(QWizard::WatermarkPixmap, picture);
}

void set_window_icon(QWidget& window, const std::string& exe_dir, const std::string& file) {
  const QPixmap picture = load(exe_dir, file);
  if (!picture.isNull()) window.setWindowIcon(QIcon(picture));
}

void set_picture_watcher(std::function<void(const std::string& path)> w) { watcher() = std::move(w); }

}  // namespace velmor
