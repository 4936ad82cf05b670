/*
 * Reads logs for the watches, mostly through LogTail. Its poll() opens the file anew, checks that
 * it still continues what was read before, passes the added bytes to take() and picks the line to
 * show. The marker count is only as fresh as the last poll, so the functions that use it poll
 * first. The Windows log goes through tail() instead and keeps no state between calls.
 */
#include "engine/monitor/log_readers.h"

#include <algorithm>
#include <vector>

#include "engine/files/tail.h"
#include "engine/monitor/progress_state.h"
#include "engine/platform/positioned_file.h"

namespace velmor {

namespace {

constexpr std::string_view kInstallComplete = "INSTALL_COMPLETE";
constexpr std::size_t kReadChunk = 1 << 20;

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Appends to `kept` no more than fills it to `cap` bytes; true when something was left out.
bool append_capped(std::string& kept, std::string_view more, std::size_t cap) {
  const std::size_t room = cap > kept.size() ? cap - kept.size() : 0;
  kept.append(more.substr(0, room));
  return more.size() > room;
}

}  // namespace

LogTail::LogTail(std::string path) : path_(std::move(path)) {}

void LogTail::start_over() {
  identity_ = {};
  offset_ = 0;
  head_.clear();
  last_line_.clear();
  unfinished_.clear();
  unfinished_cut_ = false;
  complete_markers_ = 0;
}

// Chunks may split a line anywhere: "INSTALL_" at the end of one is kept in `unfinished_`, and
// "COMPLETE\n" at the start of the next completes the marker, which is then counted once.
void LogTail::take(std::string_view chunk) {
  const std::size_t last_break = chunk.rfind('\n');
  std::size_t start = 0;
  for (std::size_t end; (end = chunk.find('\n', start)) != std::string_view::npos; start = end + 1) {
    const std::string_view piece = chunk.substr(start, end - start);
    if (unfinished_.empty() && !unfinished_cut_) {
      // The whole line lies in this chunk: look at it without copying.
      const std::string_view line = without_cr(piece);
      if (line == kInstallComplete) ++complete_markers_;
      // Only the chunk's last complete line needs keeping.
      if (end == last_break) last_line_.assign(line.substr(0, MAX_KEPT_LINE));
    } else {
      const bool cut = append_capped(unfinished_, piece, MAX_KEPT_LINE) || unfinished_cut_;
      const std::string_view line = without_cr(unfinished_);
      if (!cut && line == kInstallComplete) ++complete_markers_;
      last_line_.assign(line);
      unfinished_.clear();
      unfinished_cut_ = false;
    }
  }
  if (start < chunk.size()) unfinished_cut_ |= append_capped(unfinished_, chunk.substr(start), MAX_KEPT_LINE);
}

const std::string& LogTail::poll() {
  const std::optional<platform::PositionedFile> file = platform::PositionedFile::open(path_);
  if (!file) {
    start_over();
    shown_.clear();
    return shown_;
  }
  const std::uint64_t size = file->size();
  // With nothing consumed yet there is nothing to compare. After a restart the offset is 0, so the
  // loop below reads the whole file again and rebuilds the count.
  if (offset_ > 0 && (file->identity() != identity_ || size < offset_ || !same_head(*file))) start_over();
  identity_ = file->identity();
  if (size > offset_) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, size - offset_)));
    while (offset_ < size) {
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset_));
      // A failed read leaves the offset at the last chunk taken, so the next poll tries again from
      // there.
      if (!file->read_exactly(buffer.data(), length, offset_)) break;
      // The head can fill over several polls: 100 bytes first, then 156 of the next 300, and
      // nothing more after 256.
      if (offset_ < HEAD_BYTES)
        head_.append(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, HEAD_BYTES - offset_)));
      take(std::string_view(buffer.data(), length));
      offset_ += length;
    }
  }
  // Text after the last line break wins: "a\nb" shows "b", and so does "a\nb\n" through
  // `last_line_`.
  if (!unfinished_.empty()) {
    shown_.assign(without_cr(unfinished_));
  } else {
    shown_ = last_line_;
  }
  return shown_;
}

bool LogTail::same_head(const platform::PositionedFile& file) const {
  // Compares only as many bytes as were kept, so a file that grew from 100 to 300 bytes still
  // matches.
  std::string now(head_.size(), '\0');
  return file.read_exactly(now.data(), now.size(), 0) && now == head_;
}

std::size_t LogTail::install_complete_lines() const {
  // Added to the answer but not to `complete_markers_`; otherwise the same line would count twice
  // once its line break arrives.
  const bool unfinished_marker = !unfinished_cut_ && without_cr(unfinished_) == kInstallComplete;
  return complete_markers_ + (unfinished_marker ? 1 : 0);
}

std::string get_download_progress(LogTail& installation_log) { return installation_log.poll(); }

std::string get_linux_exe_progress(LogTail& product_log, ProgressState& state) {
  std::string line = product_log.poll();
  // The count is set, not added, so it falls back when the tail had to start over.
  state.set_completed_commands(static_cast<int>(product_log.install_complete_lines()));
  return line;
}

std::string get_progress_from_log(LogTail& device_archive_log, ProgressState& state) {
  std::string line = device_archive_log.poll();
  // The flag is only ever raised here; a log that vanishes or restarts later does not lower it.
  if (device_archive_log.install_complete_lines() > 0) state.set_lda_completed(true);
  return line;
}

std::string get_win_exe_progress(const std::string& product_log_path) {
  TailResult last = tail(product_log_path, 10);
  return last.lines.empty() ? std::string() : std::move(last.lines.back());
}

}  // namespace velmor
