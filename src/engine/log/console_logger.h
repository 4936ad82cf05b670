#pragma once

#include <atomic>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/platform/context.h"

namespace velmor {

class LogFile;

// Whether a message is a heading, enclosed in lines of asterisks.
enum class Header : bool { no, yes };
// Whether a message is a debug line, prefixed with "DEBUG: ".
enum class Debug : bool { no, yes };

// Prints every message of the installer on the console and writes it to the installer
// log. Messages given without a log file handle are kept in `msg_queue` and written into
// the log before the next message that comes with a handle, so the log holds the whole
// run even though it is opened late. Proxy passwords are masked in every message.
//
// One logger is shared by the wizard's window thread and its worker threads: each call
// prints and writes its message whole, under one lock per logger.
class ConsoleLogger {
 public:
  // `debug_mode` comes from the options record. Messages are printed on `console`;
  // the context's environment is asked for VINST_DEBUG at every `debug` call.
  explicit ConsoleLogger(bool debug_mode, std::ostream& console = std::cout,
                         const platform::Context& context = platform::machine());

  ConsoleLogger(const ConsoleLogger&) = delete;
  ConsoleLogger& operator=(const ConsoleLogger&) = delete;

  // Prints the formatted message and a line break on the console and flushes it. With a
  // file handle, the queued messages and then this one are written to it; without one,
  // the message is queued. A failing write to the file is ignored: the console already
  // has the message and the run goes on.
  void info(std::string_view msg, Header header = Header::no, LogFile* file_handle = nullptr,
            Debug debug = Debug::no);

  // `info` with Debug::yes when debug mode is on or VINST_DEBUG holds any non-empty text;
  // otherwise nothing at all, not even on the console.
  void debug(std::string_view msg, Header header = Header::no, LogFile* file_handle = nullptr);

  // Writes `text` and a line break to the file and forces it to the disk, so that readers
  // of the log see it at once and it survives a crash. Errors are returned for callers
  // that care; the logger itself ignores them.
  static bool write_msg(std::string_view text, LogFile& file_handle);

  // A line break, 60 asterisks, a line break, `text`, a line break and 60 asterisks.
  static std::string add_dividers(std::string_view text);

  // The message as printed: proxy password masked, then "DEBUG: " in front for a debug
  // message, then the dividers around a heading.
  static std::string format_msg(std::string_view msg, Header header, Debug debug);

  bool debug_mode() const { return debug_mode_; }
  void set_debug_mode(bool on) { debug_mode_ = on; }

  // The messages waiting for a log file, oldest first, each ending with a line break.
  std::deque<std::string> msg_queue() const;

 private:
  std::atomic<bool> debug_mode_;
  std::ostream& console_;
  Environment environment_;
  mutable std::mutex mutex_;  // guards console_, msg_queue_ and the file writes of one call
  std::deque<std::string> msg_queue_;
};

}  // namespace velmor
