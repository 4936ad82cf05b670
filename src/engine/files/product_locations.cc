/*
 * Maps product keys to the directories and marker files they use, and builds the names of the
 * installer's own log and download directory. Relative paths are mostly written with slashes and
 * pass through native for the Windows spelling. The functions only assemble text; none of them
 * checks that a path exists.
 */
#include "engine/files/product_locations.h"

#include <fmt/printf.h>

#include "engine/files/platform_facts.h"

#include <algorithm>
#include <array>

namespace velmor {
namespace {

// A relative path written with slashes, in the platform's spelling.
std::string native(const std::string& platform, std::string path) {
  if (is_windows(platform)) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// One row per product key; both paths are relative and written with slashes, and
// get_instanceguid_path converts the Windows one.
struct MarkerPaths {
  const char* key;
  const char* linux_path;
  const char* windows_path;
};

// The array size must match the number of rows: a missing row would leave a null key, which the
// comparison with a std::string cannot take.
constexpr std::array<MarkerPaths, 7> kInstanceMarkers{{
    {"lumetra", "lumetra/linux/instanceguid.txt", "lumetra/bin/instanceguid.txt"},
    {"lumetra_free", "lumetra/linux/instanceguid.txt", "lumetra/bin/instanceguid.txt"},
    {"orvikeds", "orvikeds/bin/instanceguid.txt", "orvikeds/bin/instanceguid.txt"},
    {"sylvar", "lumetra/sylvar/bin/instanceguid.txt", "lumetra/sylvar/bin/instanceguid.txt"},
    {"travik_ve", "travik_ve/linuxvloem/instanceguid.txt", "travik_ve/win32vloem/instanceguid.txt"},
    {"travik_vse", "travik_vse/linuxvloem/instanceguid.txt",
     "travik_vse/win32vloem/instanceguid.txt"},
    {"programmer", "luprogrammer/bin/instanceguid.txt", "luprogrammer/bin/instanceguid.txt"},
}};

}  // namespace

std::string join_install_path(const std::string& platform, const std::string& base,
                              const std::string& relative) {
  const std::string rel = native(platform, relative);
  if (base.empty()) return rel;
  if (rel.empty()) return base;
  // A relative part that starts with a separator must not double it.
  const size_t start = rel.find_first_not_of(path_separator(platform));
  return join_path(platform, base, start == std::string::npos ? "" : rel.substr(start));
}

std::string get_install_dir(const Options& options, const std::string& key) {
  // Empty text means that no target directory has been chosen; callers must not take it for a
  // path.
  if (!options.target_dir) return "";
  std::string dir = key;
  // Keys other than the three mapped here serve as their own directory name.
  if (key == "sylvar") dir = "lumetra/sylvar";
  else if (key == "programmer") dir = "luprogrammer";
  else if (key == "lumetra_free") dir = "lumetra";
  return join_install_path(options.platform, *options.target_dir, dir);
}

std::string get_product_install_dir(const std::string& key, const std::string& platform) {
  if (key == "sylvar") return native(platform, "lumetra/sylvar");
  if (key == "programmer") return "luprogrammer";
  // Device support and both editions' 64-bit parts install into Lumetra's own
  // directory, where the catalogue puts their marker files.
  if (key == "lumetra_free" || key == "devices" || key == "devices_free" ||
      key == "lumetra_64bit" || key == "lumetra_free_64bit")
    return "lumetra";
  // An unknown key is returned unchanged rather than refused.
  return key;
}

// Returns none for a key without a row in the table, such as "devices". The two lumetra editions
// share one marker file.
std::optional<std::string> get_instanceguid_path(const std::string& key,
                                                 const std::string& platform) {
  for (const auto& m : kInstanceMarkers) {
    if (key == m.key)
      return is_windows(platform) ? native(platform, m.windows_path) : std::string(m.linux_path);
  }
  return std::nullopt;
}

std::string get_lumetra_shell_exe(const std::string& platform) {
  // Gives "lumetra\bin\lumetra_sh.exe" on Windows and "lumetra/bin/lumetra_sh" on Linux.
  return native(platform, "lumetra/bin/lumetra_sh") + std::string(exe_suffix(platform));
}

std::string get_web_edition_hidden_file(const std::string& platform) {
  return is_windows(platform) ? "bin\\luvweid.fil" : "linux/luvweid.fil";
}

std::string get_installer_logfile(const Options& options) {
  return fmt::sprintf(VELMOR_INSTALLER_LOG_FILENAME, options.version);
}

std::string get_download_temp_dir(const Options& options) {
  // Version "1.2" and build "3" give "velmor_1.2_3". download_dir_below compares a typed path with
  // this text, so a change of pattern also changes which directories it recognises.
  return "velmor_" + options.version + "_" + options.build;
}

}  // namespace velmor
