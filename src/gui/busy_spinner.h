#pragma once

#include <QTimer>
#include <QWidget>

namespace velmor {

// The small busy indicator of a work page's status line: a ring of dots whose
// bright dot goes round while the page works. Drawn by the widget itself, so it
// needs no picture file and no image plug-in. It is still until `start` and
// after `stop`.
class BusySpinner : public QWidget {
  Q_OBJECT

 public:
  explicit BusySpinner(QWidget* parent = nullptr);

  void start();
  // Stops the animation and shows nothing.
  void stop();
  bool is_spinning() const { return timer_.isActive(); }
  // The step of the animation now shown (0 to 7).
  int step() const { return step_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};

}  // namespace velmor
