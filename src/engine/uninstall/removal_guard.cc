/*
 * Decides whether removal may start in a directory, returning the reason against it or none. The
 * checks go from a missing name through root and home directory to evidence of an installation,
 * and the first that fails supplies the reason. The disk is only read.
 */
#include "engine/uninstall/removal_guard.h"

#include <filesystem>

#include "engine/record/installation_record.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// "/", "//", "C:", "C:\" and "C:/": a root by name alone.
bool is_root_by_name(std::string name) {
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name.empty() || (name.size() == 2 && name[1] == ':');
}

// Resolves links and "..", so two spellings of one directory compare equal. canonical() fails for
// a path that does not exist; the fallback then tidies the absolute path by its text alone.
std::string real_path(const std::string& path) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  return error ? fs::absolute(path, error).lexically_normal().string() : real.string();
}

bool is_file(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> refuse_uninstall_target(const std::string& install_dir,
                                                   const std::string& marker,
                                                   const Environment& environment,
                                                   const std::string& run_journal) {
  if (install_dir.empty()) return "no installation directory is known";
  const std::string real = real_path(install_dir);
  // Both tests are needed: the name test knows "C:\" on a machine without drives, the real path
  // finds a root reached through a link or "..".
  if (is_root_by_name(install_dir) || real == fs::path(real).root_path().string())
    return "it is the root of a file system";
  const auto home = environment ? environment("HOME") : std::nullopt;
  if (home && !home->empty() && real == real_path(*home)) return "it is the user's home directory";
  const std::string record = (fs::path(install_dir) / "installer" / INI_FILE).string();
  // One of the three files is enough. An unknown one is passed as an empty path, which is_file()
  // answers with false.
  if (!is_file(record) && !is_file(marker) && !is_file(run_journal))
    return "it holds no installation record and no marker file of the product";
  return std::nullopt;
}

}  // namespace velmor
