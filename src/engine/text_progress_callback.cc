/*
 * Draws a one-line download meter on a stream and redraws it in place. Each progress call updates
 * the base class first, then builds the text, and draws only when the text has changed.
 */
#include "engine/text_progress_callback.h"

#include <fmt/printf.h>

#include "engine/formatting.h"

namespace velmor {

TextProgressCallback::TextProgressCallback(std::ostream& out, std::string_view platform_word,
                                           SecondsClock clock)
    : ProgressCallback(std::move(clock)), out_(out), windows_(platform_word == "windows") {}

void TextProgressCallback::operator()(std::int64_t download_total, std::int64_t downloaded,
                                      std::int64_t upload_total, std::int64_t uploaded) {
  ProgressCallback::operator()(download_total, downloaded, upload_total, uploaded);
  std::string text = get_meter_text(total());
  if (text == meter_) return;
  draw(text);
}

std::string TextProgressCallback::get_meter_text(std::int64_t total) {
  const double percentage = get_percent_complete();
  // The bar has 16 places and is rounded down: 50 percent gives 8 signs, 99 percent gives 15.
  const std::string bar(static_cast<size_t>(16 * percentage / 100), '=');
  return fmt::sprintf("%-25.25s %3i%% |%-16.16s| %5sB/%5sB%s", filename(),
                      static_cast<int>(percentage), bar, format_bytes(get_downloaded()),
                      format_bytes(total), get_eta_text());
}

void TextProgressCallback::draw(const std::string& text) {
  if (windows_) {
    out_ << text;
    if (prev_meter_len_ > text.size()) out_ << std::string(prev_meter_len_ - text.size(), ' ');
    out_ << '\r';
  } else {
    // Blanks out the previous meter and steps back over it. The closing backspaces return the
    // cursor to where the meter began, which the next call depends on.
    out_ << std::string(prev_meter_len_, ' ') << std::string(prev_meter_len_, '\b') << text
         << std::string(text.size(), '\b');
  }
  meter_ = text;
  prev_meter_len_ = text.size();
  out_.flush();
}

}  // namespace velmor
