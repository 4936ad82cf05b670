#pragma once

#include <QWizardPage>

#include <functional>
#include <string>

#include "gui/install_wizard.h"

namespace velmor {

// A page whose contents come later: it shows its title and subtitle, is always
// complete, and follows the page flow. A page at id 9 or 10 stands for a work
// page and counts the cancellations handed to it.
class PlaceholderPage : public QWizardPage, public CancellablePage {
  Q_OBJECT

 public:
  using NextId = std::function<int()>;

  PlaceholderPage(const std::string& title, const std::string& subtitle, NextId next = {},
                  QWidget* parent = nullptr);

  int nextId() const override;
  void on_cancel_button_click() override { ++cancel_calls; }

  int cancel_calls = 0;

 private:
  NextId next_;
};

}  // namespace velmor
