#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "engine/core/installation_error.h"
#include "engine/transfer/download_logger.h"

class QTextEdit;

namespace velmor {

// A downloader logger that writes into a text box of the window. It may be called
// from any thread: every line reaches the box through a queued signal, so only the
// window thread ever touches the box. Each line also goes to the optional log
// function (on the calling thread). The run's proxy password, when given, is
// replaced by "****" in every line before it goes anywhere.
class TextEditLogger : public QObject, public Logger {
  Q_OBJECT

 public:
  TextEditLogger(QTextEdit* box, bool debug_mode, LogFunction log = nullptr,
                 std::optional<std::string> secret = std::nullopt, QObject* parent = nullptr);

  // Appends `msg` to the box, scrolled to the end, then passes it to the log function.
  void info(const std::string& msg) override;
  // Nothing outside debug mode; in debug mode, the log function, then the box.
  void debug(const std::string& msg) override;
  void warning(const std::string& msg) override { info("warning: " + msg); }

  // The text as it is shown: the secret masked.
  std::string masked(const std::string& msg) const;

 signals:
  void line_ready(const QString& line);

 private slots:
  void append_line(const QString& line);

 private:
  QTextEdit* box_;
  LogFunction log_function_;
  std::optional<std::string> secret_;
};

}  // namespace velmor
