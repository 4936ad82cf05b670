/*
 * Shows a wizard page in a window of fixed size, grabs widgets into image files and waits for a
 * page to finish its work. The waits go through wait_with_events, so painting and timers carry on
 * while the caller stands still. While a page is awaited, a timer accepts the boxes that would
 * otherwise hold the run up.
 */
#include "picture_support.h"

#include <QApplication>
#include <QTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QWizardPage>

#include <chrono>
#include <cstdio>

#include "gui/gui_common.h"

namespace velmor {

bool save(QWidget& widget, const std::filesystem::path& path) {
  wait_with_events(std::chrono::milliseconds(150));
  const bool ok = widget.grab().save(QString::fromStdString(path.string()));
  std::printf("%s %s\n", ok ? "saved" : "FAILED", path.string().c_str());
  return ok;
}

std::unique_ptr<InstallWizard> wizard_with(Options& options, QWizardPage* page) {
  auto wizard = std::make_unique<InstallWizard>(options);
  wizard->setFixedSize(750, 600);
  wizard->setWizardStyle(QWizard::ModernStyle);
  // QWizard takes ownership of the page, so callers pass a bare new.
  wizard->setPage(0, page);
  wizard->setPage(1, new QWizardPage);
  wizard->show();
  wizard->restart();
  return wizard;
}

bool wait_complete(const QWizardPage& page) {
  // The end of a failed run waits for its failure box to be read: accept it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] { close_message_boxes(); });
  closer.start(20);
  // 500 rounds of 10 ms make the five seconds; the 20 ms timer fires inside them.
  for (int guard = 0; guard < 500; ++guard) {
    wait_with_events(std::chrono::milliseconds(10));
    if (page.isComplete()) return true;
  }
  return false;
}

void close_message_boxes() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->accept();
}

}  // namespace velmor
