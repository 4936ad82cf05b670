/*
 * Prefixes and forwards log lines to an optional function, dropping them when there is none, and
 * wipes the console meter.
 */
#include "engine/transfer/download_logger.h"

namespace velmor {

// Members are initialised in declaration order, so `log_` must stay declared before
// `textprogress_`, which tests it.
Logger::Logger(LogFunction log, bool debug_mode, std::ostream& out,
               std::string_view platform_word)
    : debug_mode_(debug_mode),
      log_(std::move(log)),
      textprogress_(static_cast<bool>(log_)),
      out_(out),
      windows_(platform_word == "windows") {}

void Logger::info(const std::string& msg) {
  if (log_) log_(msg);
}

void Logger::debug(const std::string& msg) {
  if (debug_mode_ && log_) log_("DEBUG: " + msg);
}

void Logger::warning(const std::string& msg) {
  if (log_) log_("warning: " + msg);
}

// The blanks overwrite old text from the cursor onwards and the backspaces bring the cursor back.
void Logger::erase_line(size_t length) {
  if (!windows_) out_ << std::string(length, ' ') << std::string(length, '\b');
  out_.flush();
}

}  // namespace velmor
