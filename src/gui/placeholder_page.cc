/*
 * Shows a title and subtitle, and takes the next page from the given function or, without one,
 * from QWizardPage's default order.
 */
#include "gui/placeholder_page.h"

namespace velmor {

PlaceholderPage::PlaceholderPage(const std::string& title, const std::string& subtitle, NextId next,
                                 QWidget* parent)
    : QWizardPage(parent), next_(std::move(next)) {
  setTitle(QString::fromStdString(title));
  setSubTitle(QString::fromStdString(subtitle));
}

int PlaceholderPage::nextId() const { return next_ ? next_() : QWizardPage::nextId(); }

}  // namespace velmor
