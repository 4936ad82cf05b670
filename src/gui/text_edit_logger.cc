/*
 * Masks the secret in a line, then hands the text to the log function on the calling thread and to
 * the box through the queued `line_ready` signal.
 */
#include "gui/text_edit_logger.h"

#include <QScrollBar>
#include <QTextEdit>

namespace velmor {

TextEditLogger::TextEditLogger(QTextEdit* box, bool debug_mode, LogFunction log, std::optional<std::string> secret,
                               QObject* parent)
    : QObject(parent), Logger(nullptr, debug_mode), box_(box), log_function_(std::move(log)),
      secret_(std::move(secret)) {
  // An empty secret would match at every position and keep `masked` inserting stars without end.
  if (secret_ && secret_->empty()) secret_.reset();
  // Queued even when emitted on the window thread, so lines keep their order
  // whichever thread wrote them.
  connect(this, &TextEditLogger::line_ready, this, &TextEditLogger::append_line, Qt::QueuedConnection);
}

std::string TextEditLogger::masked(const std::string& msg) const {
  if (!secret_) return msg;
  std::string text = msg;
  // The search resumes 4 characters on, just past the "****", so a secret such as "**" cannot
  // match its own mask.
  for (std::size_t at = text.find(*secret_); at != std::string::npos; at = text.find(*secret_, at + 4))
    text.replace(at, secret_->size(), "****");
  return text;
}

void TextEditLogger::info(const std::string& msg) {
  const std::string text = masked(msg);
  emit line_ready(QString::fromStdString(text));
  if (log_function_) log_function_(text);
}

void TextEditLogger::debug(const std::string& msg) {
  if (!debug_mode()) return;
  const std::string text = masked(msg);
  if (log_function_) log_function_(text);
  emit line_ready(QString::fromStdString(text));
}

// Runs in this object's thread, which must be the window's.
void TextEditLogger::append_line(const QString& line) {
  if (box_ == nullptr) return;
  box_->append(line);
  if (QScrollBar* bar = box_->verticalScrollBar()) bar->setValue(bar->maximum());
}

}  // namespace velmor
