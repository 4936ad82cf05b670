/*
 * Normalises paths and judges them as plain text, without touching the disk. normalize_path splits
 * a path at its separators and rebuilds it from the segments that count; check_path_name builds on
 * that result, so its later rules see a single spelling. The order of those rules decides which
 * message a path with several problems gets. relative_path_problem stands apart: it examines raw
 * relative paths and knows no platform.
 */
#include "engine/files/path_check.h"

#include <cctype>

#include <algorithm>

#include "engine/files/platform_facts.h"

namespace velmor {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_drive(std::string_view path) {
  return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
}

// Looks for backslashes only, so forward slashes must have been converted before the call.
bool is_unc(std::string_view path) { return path.starts_with("\\\\"); }

// Yields one part more than there are separators, so empty text gives one empty part. The parts
// are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Collapses the segments of `rest`; `rooted` tells whether ".." may be dropped
// at the start (it cannot climb above a root).
std::string collapse_segments(std::string_view rest, char separator, bool rooted) {
  std::vector<std::string_view> kept;
  for (std::string_view segment : split(rest, separator)) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." cancels the name before it but not another "..": unrooted "a/../../b" becomes
      // "../b", while the same path below a root becomes "b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    kept.push_back(segment);
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += separator;
    joined += kept[i];
  }
  return joined;
}

// Characters that may not appear in a directory name of an installation path.
bool is_unsupported_character(char c) {
  // The platform's own separator cannot reach this test, as the path is split at it first; the
  // other entries matter, such as a backslash on Linux or a second colon on Windows.
  switch (c) {
    case '\\': case '/': case ':': case '?': case '"': case '\'':
    case '<': case '>': case '|': case '$': case '^':
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return true;
    default:
      return false;
  }
}

PathCheckResult accepted() { return {true, std::nullopt, {}}; }

PathCheckResult refused(std::string key, std::vector<std::string> args = {}) {
  return {false, std::move(key), std::move(args)};
}

}  // namespace

std::string normalize_path(std::string_view path, std::string_view platform) {
  if (!is_windows(platform)) {
    const bool rooted = path.starts_with('/');
    std::string result = rooted ? "/" : "";
    result += collapse_segments(path, '/', rooted);
    return result.empty() ? "." : result;
  }

  std::string text(path);
  // Converting first lets the UNC and drive tests below look for backslashes alone, so
  // "//server/x" is recognised too.
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string_view rest = text;
  std::string prefix;
  bool rooted = false;
  if (is_unc(rest)) {
    prefix = "\\\\";
    rest.remove_prefix(2);
    rooted = true;
  } else {
    // A drive alone does not make the path rooted: "c:..\x" keeps its "..", because it starts from
    // the drive's current directory. With a backslash after the colon, "C:/a/../b" becomes "C:\b".
    if (has_drive(rest)) {
      prefix = std::string(rest.substr(0, 2));
      rest.remove_prefix(2);
    }
    if (rest.starts_with('\\')) {
      prefix += '\\';
      rooted = true;
    }
  }
  std::string collapsed = collapse_segments(rest, '\\', rooted);
  // A relative path whose first remaining name reads as a drive (".\c:\x") keeps
  // its ".\": without it the result would name drive c: and pass as absolute.
  if (prefix.empty() && has_drive(collapsed)) collapsed = ".\\" + collapsed;
  std::string result = prefix + collapsed;
  return result.empty() ? "." : result;
}

bool is_absolute_path(std::string_view normalized_path, std::string_view platform) {
  if (!is_windows(platform)) return normalized_path.starts_with('/');
  if (is_unc(normalized_path)) return true;
  // The third character decides: "c:\x" is absolute, but "c:x" depends on the drive's current
  // directory.
  return has_drive(normalized_path) && normalized_path.size() >= 3 && normalized_path[2] == '\\';
}

bool check_path_length(std::string_view path, std::string_view platform) {
  // Characters, not bytes: continuation bytes of UTF-8 sequences are not counted.
  const auto characters = std::count_if(path.begin(), path.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  // On Windows this allows 65 characters, since 65 + 195 = 260; on Linux it allows 3901.
  return characters + LONGEST_PATH_LENGTH <= path_limit(platform);
}

PathCheckResult check_path_name(std::string_view path, std::string_view platform) {
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return refused("non_ascii_path_name");

  // The rules from here on use the normalised text, so "/opt/./a/" is measured and reported as
  // "/opt/a".
  const std::string normalized = normalize_path(path, platform);
  if (!is_absolute_path(normalized, platform)) return refused("relative_path_name");
  if (is_windows(platform) && is_unc(normalized)) return refused("unc_path_name");
  if (!check_path_length(normalized, platform)) return refused("exceed_path_limit", {normalized});

  const auto components = split(normalized, path_separator(platform));
  // The first component is the drive, or the empty text before the leading slash.
  for (std::size_t i = 1; i < components.size(); ++i) {
    const auto found = std::find_if(components[i].begin(), components[i].end(),
                                    is_unsupported_character);
    if (found == components[i].end()) continue;
    if (*found == ' ') {
      if (is_windows(platform)) return accepted();
      return refused("unsupported_path_name", {normalized, "space"});
    }
    // The first offending character in the first offending name is reported: "/opt/a$b?" yields
    // '$'.
    return refused("unsupported_path_name", {normalized, std::string("'") + *found + "'"});
  }
  return accepted();
}

// Both separators count on either platform, so the answer for a list entry does not depend on
// where it is used. Empty text passes.
std::optional<std::string> relative_path_problem(std::string_view p) {
  if (!p.empty() && (p.front() == '/' || p.front() == '\\')) return "is an absolute path";
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    return "is an absolute path";
  std::size_t start = 0;
  // The bound includes the size itself: after a trailing separator, start equals the size and the
  // last part is empty.
  while (start <= p.size()) {
    const auto sep = p.find_first_of("/\\", start);
    const auto part = p.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    // Any ".." part is refused, even in "a/../b", which would end up inside; a name such as "a..b"
    // passes.
    if (part == "..") return "leads outside its directory";
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return std::nullopt;
}

}  // namespace velmor
