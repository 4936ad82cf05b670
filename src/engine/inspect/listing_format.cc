#include "engine/inspect/listing_format.h"

#include <cerrno>
#include <charconv>

#include "engine/platform/local_time.h"

namespace velmor {

std::string inspector_time_text(std::time_t when) {
  return platform::local_time_text("%Y-%m-%d %H:%M:%S", when);
}

std::string ctime_text(std::time_t when) { return platform::asctime_text(when); }

void append_listing_line(std::string& out, const platform::FileFacts& facts,
                         std::string_view relative_path) {
  // Files of one tree often share a modification second: the time text is kept
  // until the time changes, because formatting it is most of a line's cost.
  thread_local std::time_t cached_time = -1;
  thread_local std::string cached_text;
  if (facts.mtime != cached_time || cached_text.empty()) {
    cached_text = ctime_text(facts.mtime);
    cached_time = facts.mtime;
  }
  char number[24];
  auto r = std::to_chars(number, number + sizeof number, facts.mode, 8);
  out.append(number, r.ptr);
  out.push_back('\t');
  r = std::to_chars(number, number + sizeof number, facts.size);
  out.append(number, r.ptr);
  out.append("b\t");
  out.append(cached_text);
  out.push_back('\t');
  out.append(relative_path);
  out.push_back('\n');
}

std::string section_header(std::time_t when, std::string_view text) {
  const std::string rule(60, '#');
  std::string out = "\n" + rule + "\n" + inspector_time_text(when) + "\n";
  out.append(text);
  out += "\n" + rule + "\n";
  return out;
}

std::string stat_error(std::string_view filename, int error_number) {
  std::string what = error_number == ENOENT   ? "No such file or directory : "
                     : error_number == EACCES ? "Permission denied : "
                                              : "Unknown error : ";
  what.append(filename);
  return what;
}

}  // namespace velmor
