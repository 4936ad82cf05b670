/*
 * Draws the progress record as a console line that is rewritten in place. Each call updates the
 * base record first, reads the new values back as fields, formats them only when a field or the
 * file name changed, and draws only when the text changed too.
 */
#include "engine/transfer/text_progress_callback.h"

#include <fmt/printf.h>

#include "engine/core/formatting.h"

namespace velmor {

TextProgressCallback::TextProgressCallback(std::ostream& out, std::string_view platform_word,
                                           SecondsClock clock)
    : ProgressCallback(std::move(clock)), out_(out), windows_(platform_word == "windows") {}

void TextProgressCallback::operator()(std::int64_t download_total, std::int64_t downloaded,
                                      std::int64_t upload_total, std::int64_t uploaded) {
  ProgressCallback::operator()(download_total, downloaded, upload_total, uploaded);
  Fields fields = meter_fields(total());
  if (formatted_once_ && fields == formatted_ && filename() == formatted_name_) return;
  std::string text = format_meter(fields);
  formatted_ = std::move(fields);
  formatted_name_ = filename();
  formatted_once_ = true;
  // Two long names with the same first 25 characters can give the same line.
  if (text == meter_) return;
  draw(text);
}

std::string TextProgressCallback::get_meter_text(std::int64_t total) {
  return format_meter(meter_fields(total));
}

TextProgressCallback::Fields TextProgressCallback::meter_fields(std::int64_t total) {
  const double percentage = get_percent_complete();
  Fields f;
  // Truncated, not rounded: 99.9 shows as 99, and 99 percent fills 15 of the 16 bar cells.
  f.percent = static_cast<int>(percentage);
  f.bar = static_cast<size_t>(16 * percentage / 100);
  f.downloaded = format_bytes(get_downloaded());
  if (total != total_of_text_) {  // fixed for a whole transfer: formatted once
    total_text_ = format_bytes(total);
    total_of_text_ = total;
  }
  f.total = total_text_;
  f.eta = get_eta_text();
  return f;
}

std::string TextProgressCallback::format_meter(const Fields& f) const {
  return fmt::sprintf("%-25.25s %3i%% |%-16.16s| %5sB/%5sB%s", filename(), f.percent,
                      std::string(f.bar, '='), f.downloaded, f.total, f.eta);
}

void TextProgressCallback::draw(const std::string& text) {
  if (windows_) {
    out_ << text;
    // A line of 60 characters followed by one of 55 needs 5 blanks to hide the old tail.
    if (prev_meter_len_ > text.size()) out_ << std::string(prev_meter_len_ - text.size(), ' ');
    out_ << '\r';
  } else {
    // Each run of backspaces is as long as the characters written before it, which brings the
    // cursor back to the start.
    out_ << std::string(prev_meter_len_, ' ') << std::string(prev_meter_len_, '\b') << text
         << std::string(text.size(), '\b');
  }
  meter_ = text;
  prev_meter_len_ = text.size();
  out_.flush();
}

}  // namespace velmor
