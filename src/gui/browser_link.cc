/*
 * Sends a label's clicked links to a replaceable opener and shows a message box when opening
 * fails.
 */
#include "gui/browser_link.h"

#include <QDesktopServices>
#include <QLabel>

#include "gui/page_dialogs.h"

namespace velmor {

std::function<bool(const QUrl&)> open_in_browser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

void open_links_in_browser(QLabel& label, const Options& options) {
  // A label that opens links itself does not emit `linkActivated`, so the handler below would
  // never run.
  label.setOpenExternalLinks(false);
  label.setTextInteractionFlags(Qt::TextBrowserInteraction);
  // `options` is captured by reference and must outlive the label.
  QObject::connect(&label, &QLabel::linkActivated, &label, [&label, &options](const QString& link) {
    if (!open_in_browser(QUrl(link))) show_and_wait(&label, options, "open_link_failed", {link.toStdString()});
  });
}

}  // namespace velmor
