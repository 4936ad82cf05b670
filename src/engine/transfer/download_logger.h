#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "engine/core/installation_error.h"
#include "engine/transfer/text_progress_callback.h"

namespace velmor {

// The logging interface the download model writes through. It forwards lines to the
// installer's log function and erases the console meter before a message is written.
// Given a log function (the command line), downloads show the text meter; without one
// (the wizard, which derives its own logger from this) they do not.
class Logger {
 public:
  explicit Logger(LogFunction log = nullptr, bool debug_mode = false,
                  std::ostream& out = std::cout,
                  std::string_view platform_word = NATIVE_PLATFORM_WORD);
  virtual ~Logger() = default;

  // Passes `msg` to the log function, if any.
  virtual void info(const std::string& msg);
  // Passes "DEBUG: " + `msg` in debug mode when there is a log function.
  virtual void debug(const std::string& msg);
  // Passes "warning: " + `msg` when there is a log function.
  virtual void warning(const std::string& msg);

  // Wipes the meter line: on Linux `length` blanks and as many backspaces; on every
  // platform the output is flushed.
  void erase_line(size_t length = 120);

  bool debug_mode() const { return debug_mode_; }
  // True exactly when a log function was given: downloads then draw the text meter.
  bool textprogress() const { return textprogress_; }

 protected:
  const LogFunction& log() const { return log_; }

 private:
  bool debug_mode_;
  LogFunction log_;
  bool textprogress_;
  std::ostream& out_;
  bool windows_;
};

}  // namespace velmor
