/*
 * Picks default directories for the destination page and judges the ones a user types. Typed text
 * goes through read_directory_field to check_path_name, a test on the text alone, while
 * check_target_dir and check_lumetra_bin look at the disk. Nothing is kept between calls: options,
 * platform word and services come in as arguments. The checks report a failure as a message key
 * with its arguments.
 */
#include "engine/files/destination_rules.h"

#include <filesystem>

#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/files/temp_storage_path.h"
#include "engine/platform/directory_probe.h"

namespace velmor {

namespace {

bool is_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative, so without the cast the comparison
  // would miss them.
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x7f) return false;
  return true;
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string linux_base_dir(const platform::Context& context) {
  const platform::FileSystem& files = *context.files;
  // HOME counts only when it names an existing directory, so a stale value falls through to the
  // login name.
  if (const auto home = context.environment("HOME"); home && !home->empty() && files.is_directory(*home)) return *home;
  for (const char* name : {"LOGNAME", "USER"}) {
    const auto login = context.environment(name);
    if (!login || login->empty()) continue;
    const std::string home = "/home/" + *login;
    if (files.is_directory(home)) return home;
    // The first login name that is set settles the search: if LOGNAME is set but has no directory
    // below /home, USER is not tried and the working directory is used.
    break;
  }
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string("/") : cwd.string();
}

}  // namespace

std::string default_destination_dir(const Options& options, const platform::Context& context) {
  if (options.target_dir) return *options.target_dir;
  // The drive needs no backslash here because join_path adds it: version "1.2" gives
  // "c:\velmor\1.2".
  const std::string base = is_windows(options.platform) ? std::string("c:") : linux_base_dir(context);
  return join_path(options.platform, join_path(options.platform, base, "velmor"), options.version);
}

std::string default_temporary_dir(const Options& options, const platform::Context& context) {
  std::string dir = get_temp_storage_path(options, context);
  if (dir.empty()) dir = join_path(options.platform, default_destination_dir(options, context), "temp");
  return dir;
}

std::optional<std::string> read_directory_field(std::string_view text, std::string_view platform) {
  if (!is_ascii(text)) return std::nullopt;
  // Blanks are cut again after normalising because collapsing can expose new ones: "/opt/a /."
  // first becomes "/opt/a ".
  return without_trailing_blanks(normalize_path(without_trailing_blanks(std::string(text)), platform));
}

PathCheckResult check_directory_field(std::string_view text, std::string_view platform) {
  const auto dir = read_directory_field(text, platform);
  if (!dir) return {false, "non_ascii_path_name", {}};
  return check_path_name(*dir, platform);
}

std::string download_dir_below(const std::string& typed_dir, const Options& options) {
  const std::string name = get_download_temp_dir(options);
  const std::string normalized = normalize_path(typed_dir, options.platform);
  const std::string_view path(normalized);
  // The name must be a whole last segment: "/tmp/x" followed directly by the name does not count,
  // since the character before it is not a separator.
  const bool ends_with_name =
      path.size() >= name.size() && path.substr(path.size() - name.size()) == name &&
      (path.size() == name.size() || path[path.size() - name.size() - 1] == path_separator(options.platform));
  return ends_with_name ? normalized : join_path(options.platform, normalized, name);
}

bool program_folder_fits(std::string_view all_users_programs, std::string_view folder) {
  const std::string path = join_path("windows", all_users_programs, folder);
  // With a limit of 260 and 130 kept for the shortcut, the joined folder path may have up to 130
  // bytes.
  return static_cast<int>(path.size()) + LONGEST_SHORTCUT_LENGTH <= WINDOWS_PATH_LIMIT;
}

PathCheckResult check_target_dir(const std::string& dir_type, const std::string& path,
                                 const platform::FileSystem& files) {
  const std::string host = files.host_path(path);
  // Writability is tested first; the search for a file in the way only explains a failure. Probing
  // uses the host path, but the permission message names the path as given.
  if (platform::can_write_or_create_directory(host)) return {true, std::nullopt, {}};
  if (const std::optional<std::string> file = platform::file_in_the_way(host))
    return {false, "dir_path_is_file", {dir_type, *file}};
  return {false, "no_create_dir_permission", {dir_type, path}};
}

PathCheckResult check_lumetra_bin(const std::string& destination, const std::string& product_name,
                                  std::string_view platform, const platform::FileSystem& files) {
  const std::string bin = join_path(platform, join_path(platform, destination, "lumetra"), "bin");
  if (files.is_directory(bin)) return {true, std::nullopt, {}};
  const std::string normalized = normalize_path(destination, platform);
  const char separator = path_separator(platform);
  const std::size_t cut = normalized.find_last_of(separator);
  const std::string last = cut == std::string::npos ? normalized : normalized.substr(cut + 1);
  if (last == "lumetra") {
    std::string parent = cut == std::string::npos ? std::string(".") : normalized.substr(0, cut);
    // A bare root needs its separator back: "c:\lumetra" is cut to "c:", which would mean the
    // drive's current directory, and "/lumetra" is cut to empty text.
    if (parent.empty() || (is_windows(platform) && parent.size() == 2 && parent[1] == ':')) parent += separator;
    return {false, "invalid_lumetra_root_dir", {destination, parent}};
  }
  return {false, "lumetra_bin_dir_not_exist", {product_name}};
}

}  // namespace velmor
