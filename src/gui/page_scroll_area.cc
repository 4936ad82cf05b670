#include "gui/page_scroll_area.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWizardPage>

namespace velmor {

void put_body_in_scroll_area(QWizardPage& page) {
  QLayout* layout = page.layout();
  if (layout == nullptr) return;
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("pageBody"));
  // Takes the layout off the page, and the widgets it manages with it.
  body->setLayout(layout);
  body->setAutoFillBackground(false);

  auto* scroll = new QScrollArea(&page);
  scroll->setObjectName(QStringLiteral("pageScrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(body);
  // The page's own background shows through, as it did without the scroll area.
  scroll->setBackgroundRole(QPalette::NoRole);
  scroll->viewport()->setAutoFillBackground(false);

  auto* outer = new QVBoxLayout(&page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
}

}  // namespace velmor
