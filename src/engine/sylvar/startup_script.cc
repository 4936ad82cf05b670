/*
 * Cuts the marked blocks out of a start-up script. The stripping works on text alone, line by
 * line, and the file operation around it checks the path, reads the text and replaces the file
 * only when a complete block was removed. Each refusal returns before the replacement step.
 */
#include "engine/sylvar/startup_script.h"

#include "engine/platform/file_edit.h"
#include "engine/platform/permissions.h"

namespace velmor {
namespace {

StartupScriptResult failed(StartupScriptOutcome outcome, std::string detail) {
  return {outcome, std::move(detail)};
}

}  // namespace

bool strip_sylvar_block(std::string_view text, std::string& stripped) {
  stripped.clear();
  bool inside = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t newline = text.find('\n', pos);
    // The line includes its newline, so kept lines are copied byte for byte, with "\r\n" endings
    // and a last line without a newline unchanged.
    const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // Markers count only at the beginning of a line, and both marker lines are dropped with the
    // block. Several blocks are removed in one pass; a second start marker inside a block is
    // ordinary content and does not nest.
    if (!inside && line.starts_with(SYLVAR_BLOCK_START)) {
      inside = true;
    } else if (inside) {
      if (line.starts_with(SYLVAR_BLOCK_END)) inside = false;
    } else {
      stripped.append(line);
    }
  }
  return !inside;
}

StartupScriptResult remove_sylvar_block(const std::string& path) {
  if (auto problem = platform::refuse_link(path)) return failed(StartupScriptOutcome::edit_failed, *problem);
  if (!platform::is_writable(path))
    return failed(StartupScriptOutcome::not_writable, path + " may not be written");
  std::string text;
  if (auto problem = platform::read_regular_file(path, text))
    return failed(StartupScriptOutcome::edit_failed, *problem);

  std::string stripped;
  if (!strip_sylvar_block(text, stripped))
    return failed(StartupScriptOutcome::unterminated_block,
                  path + " has a line beginning \"" + std::string(SYLVAR_BLOCK_START) +
                      "\" without a line beginning \"" + std::string(SYLVAR_BLOCK_END) +
                      "\" after it; the file is left as it is");
  // Stripping only drops whole lines, so an equal size proves that nothing was removed and the
  // file need not be rewritten.
  if (stripped.size() == text.size()) return {StartupScriptOutcome::no_block, {}};

  if (auto problem = platform::replace_keeping_attributes(path, SYLVAR_TEMP_STARTUP_SCRIPT, stripped))
    return failed(StartupScriptOutcome::edit_failed, *problem);
  return {StartupScriptOutcome::block_removed, {}};
}

}  // namespace velmor
