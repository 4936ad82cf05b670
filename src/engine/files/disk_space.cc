/*
 * Measures the free bytes at the place where a path would be created. get_free_disk_space climbs
 * to an existing ancestor, asks the disk service, and on an answer of 0 turns to the output of a
 * system command, df on Linux or dir on Windows. The two parsers work on captured text and return
 * none for output they cannot read, which becomes 0 here. A result of 0 can therefore mean a full
 * disk or an unknown one.
 */
#include "engine/files/disk_space.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <sstream>

#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/run_capture.h"

namespace velmor {
namespace {

std::string absolute_linux_path(std::string_view path) {
  // Normalising matters because callers climb by cutting text at slashes, where a remaining ".."
  // would lead to the wrong parent.
  if (path.starts_with('/')) return normalize_path(path, "linux");
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  // If the working directory is "/", the joined text starts with two slashes, which normalize_path
  // collapses.
  return normalize_path((error ? "/" : cwd.string()) + "/" + std::string(path), "linux");
}

// The parent of a slash-separated path; none for a root ("/", "c:/") or a path
// without a separator.
std::optional<std::string> parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // The slash is kept until the root test below: "/a/b" gives "/a/" and then "/a", while "c:/a"
  // gives "c:/" and stays so.
  std::string parent = path.substr(0, slash + 1);
  // Keep the slash of a root ("/", "c:/"), drop it otherwise.
  const bool is_root = parent == "/" || (parent.size() == 3 && parent[1] == ':');
  if (!is_root) parent.pop_back();
  // "/" is its own parent; returning none here lets a climbing loop end instead of repeating
  // forever.
  if (parent == path) return std::nullopt;
  return parent;
}

std::uint64_t free_space_from_df(const std::string& existing_path) {
  // The parser relies on both flags: P keeps the entry on one line, and k makes the unit 1024
  // bytes.
  const platform::CapturedRun df =
      platform::run_and_capture({"df", "-Pk", get_drive(existing_path, "linux")});
  if (!df.succeeded()) return 0;
  return parse_df_available(df.out).value_or(0);
}

}  // namespace

std::string get_drive(std::string_view path, std::string_view platform) {
  if (is_windows(platform)) {
    const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    return has_drive ? std::string(path.substr(0, 2)) : std::string();
  }
  std::string current = absolute_linux_path(path);
  while (current != "/" && !platform::is_mount_point(current)) current = parent_of(current).value_or("/");
  return current;
}

std::uint64_t get_free_disk_space(std::string_view path, const platform::Context& context) {
  // The OS service is passed twice, as the source of disk figures and as the runner of command
  // lines, so the Windows fall-back is available.
  return get_free_disk_space(path, context.platform_word(), *context.os, *context.files, context.os.get());
}

std::uint64_t get_free_disk_space(std::string_view path, std::string_view platform,
                                  const platform::DiskInfo& disks, const platform::FileSystem& files,
                                  platform::ProcessTable* commands) {
  const bool windows = is_windows(platform);
  std::string current;
  if (windows) {
    current = std::string(path);
    std::replace(current.begin(), current.end(), '\\', '/');
    if (current.size() >= 2 && current[1] == ':' && current[0] >= 'A' && current[0] <= 'Z')
      current[0] = static_cast<char>(current[0] - 'A' + 'a');
  } else {
    current = absolute_linux_path(path);
  }

  // Each parent is shorter than the path before it, so the climb ends, either at something that
  // exists or at a path without a parent.
  while (!files.exists(current)) {
    auto parent = parent_of(current);
    if (!parent) return 0;
    current = std::move(*parent);
  }

  const std::uint64_t free = disks.free_disk_space(current);
  if (free != 0) return free;
  if (windows) {
    // Without a command runner the 0 from the disk service stands.
    if (commands == nullptr) return 0;
    // "dir" is a command of the command interpreter, not a program.
    const platform::CapturedRun dir = commands->run_command_line("cmd /c dir " + get_drive(current, platform) + "\\");
    return dir.succeeded() ? parse_dir_free_bytes(dir.out).value_or(0) : 0;
  }
  return free_space_from_df(current);
}

std::optional<std::uint64_t> parse_dir_free_bytes(std::string_view dir_output) {
  // The last line that holds anything ("    3 Dir(s)  12,345,678 bytes free").
  std::string_view line;
  std::size_t end = dir_output.size();
  // Walks backwards line by line, with end just past the text still to be searched. The line
  // starts empty so that the body runs at least once, and blank lines at the end of the output are
  // passed over.
  while (end > 0 && line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    const std::size_t start = dir_output.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    line = dir_output.substr(from, end - from);
    end = start == std::string_view::npos ? 0 : start;
  }
  std::istringstream words{std::string(line)};
  std::string word;
  for (int i = 0; i < 3; ++i)
    if (!(words >> word)) return std::nullopt;
  // Keeping digits alone makes the grouping sign irrelevant: "12,345,678" and "12.345.678" both
  // read 12345678.
  std::string digits;
  for (char c : word)
    if (c >= '0' && c <= '9') digits.push_back(c);
  std::uint64_t bytes = 0;
  const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
  // A number too large for 64 bits also ends here, since from_chars reports it as an error.
  if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size()) return std::nullopt;
  return bytes;
}

std::optional<std::uint64_t> parse_df_available(std::string_view df_output) {
  const auto first_break = df_output.find('\n');
  if (first_break == std::string_view::npos) return std::nullopt;
  // The first line holds the column titles, so the figures start after the first line break.
  std::string_view line = df_output.substr(first_break + 1);
  line = line.substr(0, line.find('\n'));
  std::istringstream columns{std::string(line)};
  std::string column;
  // After four reads the column holds the available blocks: "/dev/sda1 1000 400 600 40% /" yields
  // 600, returned as 614400 bytes.
  for (int i = 0; i < 4; ++i)
    if (!(columns >> column)) return std::nullopt;
  std::uint64_t kilobytes = 0;
  const auto [end, error] = std::from_chars(column.data(), column.data() + column.size(), kilobytes);
  if (error != std::errc() || end != column.data() + column.size()) return std::nullopt;
  // Tested before multiplying, because an unsigned product would wrap round silently to a small
  // number.
  if (kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return kilobytes * 1024;
}

}  // namespace velmor
