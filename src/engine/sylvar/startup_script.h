#pragma once

#include <string>
#include <string_view>

namespace velmor {

// Name of the file the edited start-up script is written to before it replaces
// the original; it lives in the same directory.
inline constexpr const char* SYLVAR_TEMP_STARTUP_SCRIPT = "sylvar_temp_startup.m";

// The lines that open and close the block the DSP tool's older set-ups wrote into
// a user's MATLAB start-up script.
inline constexpr std::string_view SYLVAR_BLOCK_START = "% Sylvar START";
inline constexpr std::string_view SYLVAR_BLOCK_END = "% Sylvar END";

enum class StartupScriptOutcome {
  block_removed,       // the file was rewritten without the block(s)
  no_block,            // nothing to remove; the file was left as it was
  unterminated_block,  // a start line without an end line: the file was left as it was
  not_writable,        // the file may not be written; left as it was
  edit_failed,         // a file could not be opened, written or moved; left as it was
};

struct StartupScriptResult {
  StartupScriptOutcome outcome = StartupScriptOutcome::no_block;
  std::string detail;  // why, for the log, when the file was not rewritten
};

// `text` without every block from a line beginning with SYLVAR_BLOCK_START
// through the next line beginning with SYLVAR_BLOCK_END (both marker lines
// dropped); every other line is kept as it was, line ends included. False when
// a start line has no end line after it: removing up to the end of the file
// would throw away the user's own lines.
bool strip_sylvar_block(std::string_view text, std::string& stripped);

// Removes the DSP tool's block from the MATLAB start-up script at `path`. The new
// text is written to a freshly created SYLVAR_TEMP_STARTUP_SCRIPT beside it, given
// the original's owner and permissions, flushed to disk and then renamed over the
// original, so that a failure at any step leaves the original untouched. A link at
// `path` is not followed (the installer often runs as the super-user in a user's
// home directory).
StartupScriptResult remove_sylvar_block(const std::string& path);

}  // namespace velmor
