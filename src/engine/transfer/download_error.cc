/*
 * Builds the text of a download failure from its message and status, and stores both parts beside
 * it for callers.
 */
#include "engine/transfer/download_error.h"

#include <fmt/printf.h>

namespace velmor {

std::string download_error_text(const std::string& msg, std::optional<int> code) {
  if (code && *code != 0) return fmt::sprintf("%s (code=%d)", msg, *code);
  return msg;
}

// The base class is initialised before the members, so the text is built while `msg` is still
// intact.
DownloadError::DownloadError(std::string msg, std::optional<int> code, DownloadErrorKind kind)
    : std::runtime_error(download_error_text(msg, code)), msg_(std::move(msg)), code_(code), kind_(kind) {}

}  // namespace velmor
