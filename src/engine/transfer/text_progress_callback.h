#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "engine/transfer/progress_callback.h"

namespace velmor {

// The platform word of the machine this program was built for.
#ifdef _WIN32
inline constexpr std::string_view NATIVE_PLATFORM_WORD = "windows";
#else
inline constexpr std::string_view NATIVE_PLATFORM_WORD = "linux";
#endif

// The progress record plus a one-line console meter for the command-line installer:
//   name (25 columns) percentage |bar of 16| on disk/total eta
// The meter is redrawn only when its text changes. The cursor is left at the start of
// the meter line, so the next log line (written after the downloader's `erase_line`)
// overwrites it. On Linux the old meter is wiped with blanks and backspaces; on Windows
// the new text is padded over the old one and ended with a carriage return.
class TextProgressCallback : public ProgressCallback {
 public:
  explicit TextProgressCallback(std::ostream& out = std::cout,
                                std::string_view platform_word = NATIVE_PLATFORM_WORD,
                                SecondsClock clock = system_seconds_clock());

  // Updates the record and redraws the meter when its text changed.
  void operator()(std::int64_t download_total, std::int64_t downloaded,
                  std::int64_t upload_total, std::int64_t uploaded) override;

  // The meter line for a file of `total` bytes.
  std::string get_meter_text(std::int64_t total);

  const std::string& meter() const { return meter_; }

 private:
  // What the meter line shows besides the file name. The transfer layer calls far more
  // often than any of these changes, and formatting the line costs several times more
  // than working them out, so the line is formatted only when one of them changed.
  struct Fields {
    int percent = 0;
    size_t bar = 0;
    std::string downloaded;
    std::string total;
    std::string eta;
    bool operator==(const Fields&) const = default;
  };

  Fields meter_fields(std::int64_t total);
  std::string format_meter(const Fields& fields) const;
  void draw(const std::string& text);

  std::ostream& out_;
  bool windows_;
  std::string meter_;
  size_t prev_meter_len_ = 0;
  Fields formatted_;           // the fields of the last formatted line
  std::string formatted_name_;  // and its file name
  bool formatted_once_ = false;
  std::int64_t total_of_text_ = -1;  // the total whose text is `total_text_`
  std::string total_text_;
};

}  // namespace velmor
