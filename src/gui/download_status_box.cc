/*
 * Builds the widgets that show a download and offers setters that turn plain values into their
 * texts and bar positions. It keeps no figures of its own, so a value stays on display until its
 * setter is called again. The constructor creates everything, the log box before the logger that
 * writes into it; DownloadPage then feeds in new figures at its refreshes.
 */
#include "gui/download_status_box.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "engine/core/formatting.h"
#include "gui/text_edit_logger.h"

namespace velmor {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* value_label(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QProgressBar* percent_bar(const char* name) {
  auto* bar = new QProgressBar;
  bar->setObjectName(QString::fromLatin1(name));
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

// Drops the fraction, so 99.9 gives 99 and the bar is full only from 100.0 upwards; 130 gives 100
// and -5 gives 0. NaN has to be caught first, because clamp passes it through and converting it to
// int is undefined.
int whole_percent(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(value, 0.0, 100.0));
}

}  // namespace

// The widgets are made without a parent and get one when this layout is installed on a widget, as
// DownloadPage does with setLayout. The object names allow them to be looked up through Qt.
DownloadStatusBox::DownloadStatusBox(bool debug_mode, std::optional<std::string> secret, QWidget* parent)
    : QVBoxLayout(parent) {
  setObjectName(QStringLiteral("download_status"));
  status_label = value_label("status_label");
  status_label->setText(QStringLiteral("Starting downloads ..."));
  addWidget(status_label);
  progressbar = percent_bar("progressbar");
  addWidget(progressbar);

  auto* overall = new QGroupBox;
  auto* overall_grid = new QGridLayout(overall);
  remaining = value_label("remaining");
  total_size = value_label("total_size");
  eta = value_label("eta");
  speed = value_label("speed");
  overall_grid->addWidget(new QLabel(QStringLiteral("Remaining:")), 0, 0);
  overall_grid->addWidget(remaining, 0, 1);
  overall_grid->addWidget(new QLabel(QStringLiteral("Total:")), 0, 2);
  overall_grid->addWidget(total_size, 0, 3);
  overall_grid->addWidget(new QLabel(QStringLiteral("Overall ETA:")), 1, 0);
  overall_grid->addWidget(eta, 1, 1);
  overall_grid->addWidget(new QLabel(QStringLiteral("Transfer rate:")), 1, 2);
  overall_grid->addWidget(speed, 1, 3);
  addWidget(overall);

  auto* current = new QGroupBox(QStringLiteral("Current Package"));
  auto* current_grid = new QGridLayout(current);
  current_status_label = value_label("current_status_label");
  current_progressbar = percent_bar("current_progressbar");
  current_remaining = value_label("current_remaining");
  current_eta = value_label("current_eta");
  current_grid->addWidget(current_status_label, 0, 0, 1, 4);
  current_grid->addWidget(current_progressbar, 1, 0, 1, 4);
  // Spans two rows because the page passes two lines, the file name above the sizes.
  current_grid->addWidget(current_remaining, 2, 0, 2, 2);
  current_grid->addWidget(new QLabel(QStringLiteral("ETA:")), 2, 2);
  current_grid->addWidget(current_eta, 2, 3);
  addWidget(current);

  log_box = new QTextEdit;
  log_box->setObjectName(QStringLiteral("log_box"));
  log_box->setReadOnly(true);
#ifdef Q_OS_MACOS
  QFont font(QStringLiteral("Menlo"));
#else
  QFont font(QStringLiteral("Courier"));
#endif
  font.setPointSize(10);
  log_box->setFont(font);
  // Applies to text inserted from now on, so it is set before the logger can write.
  log_box->setTextColor(Qt::white);
  log_box->setStyleSheet(QStringLiteral("QWidget { background-color: darkgrey }"));
  addWidget(log_box);

  // Starts as Pause to match the page's paused flag, which starts false; the page changes the text
  // at each click.
  control_button = new QPushButton(QStringLiteral("Pause"));
  control_button->setObjectName(QStringLiteral("control_button"));
  addWidget(control_button);

  logger = new TextEditLogger(log_box, debug_mode, nullptr, std::move(secret), log_box);
}

void DownloadStatusBox::set_status(const std::string& text) { status_label->setText(qs(text)); }

void DownloadStatusBox::set_current_status(const std::string& text) { current_status_label->setText(qs(text)); }

void DownloadStatusBox::set_current_progress(double value) { current_progressbar->setValue(whole_percent(value)); }

void DownloadStatusBox::set_total_progress(double value) { progressbar->setValue(whole_percent(value)); }

void DownloadStatusBox::set_current_eta(double seconds) { current_eta->setText(qs(format_time_seconds_hms_colons(seconds))); }

void DownloadStatusBox::set_total_eta(double seconds) { eta->setText(qs(format_time_seconds_hms_colons(seconds))); }

// Formats the rate as given; DownloadPage passes 0 in place of one that is not finite.
void DownloadStatusBox::set_speed(double bytes_per_second) {
  speed->setText(qs(format_bytes(bytes_per_second) + " / sec"));
}

void DownloadStatusBox::set_total_size(const std::string& text) { total_size->setText(qs(text)); }

void DownloadStatusBox::set_total_remaining(const std::string& text) { remaining->setText(qs(text)); }

void DownloadStatusBox::set_current_remaining(const std::string& text) { current_remaining->setText(qs(text)); }

}  // namespace velmor
