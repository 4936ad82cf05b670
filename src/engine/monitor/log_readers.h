#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/platform/file_identity.h"
#include "engine/platform/positioned_file.h"

namespace velmor {

class ProgressState;

// Follows a log file that a child program appends to, reading at each poll only
// what was added since the previous one, so a poll costs the same however large
// the file has grown. A file that shrank, was replaced by another file (another
// inode) or whose first bytes changed (rewritten from its start) is read again
// from its start. The results equal those of reading the whole file at
// each poll: the last line (without its line break, "\r\n" counted as one; a
// final unfinished line counts as the last line) and the number of lines that
// are exactly "INSTALL_COMPLETE". A missing file reads as empty. Lines longer
// than MAX_KEPT_LINE keep only their first MAX_KEPT_LINE bytes (lines are
// recognised by their beginnings). One thread uses an object.
class LogTail {
 public:
  static constexpr std::size_t MAX_KEPT_LINE = 64 * 1024;
  // How many of the file's first bytes are compared at each poll.
  static constexpr std::size_t HEAD_BYTES = 256;

  explicit LogTail(std::string path);

  // Reads what was appended; returns the last line.
  const std::string& poll();

  const std::string& path() const { return path_; }
  const std::string& last_line() const { return shown_; }
  // Lines that are exactly "INSTALL_COMPLETE" (the unfinished last line included).
  std::size_t install_complete_lines() const;

 private:
  void start_over();
  void take(std::string_view chunk);
  bool same_head(const platform::PositionedFile& file) const;

  std::string path_;
  platform::FileIdentity identity_;
  std::uint64_t offset_ = 0;
  std::string head_;              // the file's first bytes as read
  std::string last_line_;         // the last complete line
  std::string unfinished_;        // the bytes after the last line break (at most MAX_KEPT_LINE)
  bool unfinished_cut_ = false;   // the unfinished line is longer than what is kept
  std::size_t complete_markers_ = 0;  // complete lines "INSTALL_COMPLETE"
  std::string shown_;             // what the last poll answered
};

// The last line of the installation log (the downloader's output); empty when
// the file is missing or empty.
std::string get_download_progress(LogTail& installation_log);

// The last line of a Linux product log; also sets the accumulator of `state` to
// 100 times the number of lines "INSTALL_COMPLETE" in it.
std::string get_linux_exe_progress(LogTail& product_log, ProgressState& state);

// The last line of the device-archive log; sets `lda_completed` of `state` when
// the log holds a line "INSTALL_COMPLETE".
std::string get_progress_from_log(LogTail& device_archive_log, ProgressState& state);

// The last line of the Windows product log, read from its end only as far as its
// last 10 lines; empty when the file is missing or empty.
std::string get_win_exe_progress(const std::string& product_log_path);

}  // namespace velmor
