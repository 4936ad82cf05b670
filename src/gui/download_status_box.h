#pragma once

#include <QVBoxLayout>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace velmor {

class TextEditLogger;

// The state of the downloads as the download page shows it, top to bottom: the
// status line and overall bar, the overall values (remaining, total, ETA, rate),
// the current package (its status, bar, remaining text and ETA), the log box that
// the downloader writes into, and the Pause/Resume button.
class DownloadStatusBox : public QVBoxLayout {
  Q_OBJECT

 public:
  // `secret`: the proxy password, masked in every line of the log box.
  explicit DownloadStatusBox(bool debug_mode, std::optional<std::string> secret = std::nullopt,
                             QWidget* parent = nullptr);

  void set_status(const std::string& text);
  void set_current_status(const std::string& text);
  // The bars take the whole part of `value` (0 to 100).
  void set_current_progress(double value);
  void set_total_progress(double value);
  // Hours (whole days folded in), minutes and seconds: 3725 -> "01:02:05".
  void set_current_eta(double seconds);
  void set_total_eta(double seconds);
  // Bytes per second: 1536 -> "1.5 K / sec".
  void set_speed(double bytes_per_second);
  void set_total_size(const std::string& text);
  void set_total_remaining(const std::string& text);
  void set_current_remaining(const std::string& text);

  QLabel* status_label;
  QProgressBar* progressbar;
  QLabel* remaining;
  QLabel* total_size;
  QLabel* eta;
  QLabel* speed;
  QLabel* current_status_label;
  QProgressBar* current_progressbar;
  QLabel* current_remaining;
  QLabel* current_eta;
  QTextEdit* log_box;
  QPushButton* control_button;
  TextEditLogger* logger;
};

}  // namespace velmor
