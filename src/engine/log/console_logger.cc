#include "engine/log/console_logger.h"

#include "engine/platform/log_file.h"
#include "engine/log/password_mask.h"

namespace velmor {

ConsoleLogger::ConsoleLogger(bool debug_mode, std::ostream& console, const platform::Context& context)
    : debug_mode_(debug_mode), console_(console), environment_(context.environment) {}

void ConsoleLogger::info(std::string_view msg, Header header, LogFile* file_handle,
                         Debug debug) {
  std::string text = format_msg(msg, header, debug);
  std::lock_guard lock(mutex_);
  console_ << text << '\n';
  console_.flush();
  if (file_handle == nullptr) {
    msg_queue_.push_back(text + '\n');
    return;
  }
  // Each queued entry already ends with a line break and write_msg adds one more, so a
  // message that waited for the file is followed by an empty line in the log.
  while (!msg_queue_.empty()) {
    write_msg(msg_queue_.front(), *file_handle);
    msg_queue_.pop_front();
  }
  write_msg(text, *file_handle);
}

void ConsoleLogger::debug(std::string_view msg, Header header, LogFile* file_handle) {
  if (!debug_mode_ && !environment_switch(environment_, "VINST_DEBUG")) return;
  info(msg, header, file_handle, Debug::yes);
}

bool ConsoleLogger::write_msg(std::string_view text, LogFile& file_handle) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  // One write for the text and its line break, so a reader never sees half a line
  // followed by another program's output.
  bool written = file_handle.write(line).ok();
  bool synced = file_handle.sync().ok();
  return written && synced;
}

std::string ConsoleLogger::add_dividers(std::string_view text) {
  const std::string stars(60, '*');
  std::string out;
  out.reserve(text.size() + 2 * stars.size() + 3);
  out.append("\n").append(stars).append("\n").append(text).append("\n").append(stars);
  return out;
}

std::string ConsoleLogger::format_msg(std::string_view msg, Header header, Debug debug) {
  std::string text = mask_proxy_password(msg);
  if (debug == Debug::yes) text.insert(0, "DEBUG: ");
  if (header == Header::yes) text = add_dividers(text);
  return text;
}

std::deque<std::string> ConsoleLogger::msg_queue() const {
  std::lock_guard lock(mutex_);
  return msg_queue_;
}

}  // namespace velmor
