/*
 * Picks a Start-menu folder name that does not clash with the ones already there. The overload
 * taking the shell reads the disk and passes the names to the overload taking a list, which is
 * pure text work. That one raises a running copy number as it meets folders beginning with the
 * wanted name.
 */
#include "engine/files/program_folder.h"
#include "engine/util/text_util.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace velmor {
namespace {

// N of a name that ends with "(Copy N)", N decimal digits.
std::optional<std::uint64_t> copy_number(std::string_view name) {
  constexpr std::string_view opening = "(Copy ";
  if (!name.ends_with(')')) return std::nullopt;
  name.remove_suffix(1);
  // The last opening counts, so "X (Copy 2) (Copy 3)" gives 3.
  const auto start = name.rfind(opening);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view digits = name.substr(start + opening.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Digits too large for 64 bits end here, and the name then counts as having no copy number.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace

std::vector<std::string> get_existing_program_folders(const platform::ShellFolders& os) {
  const auto programs = os.special_folder("AllUsersPrograms");
  if (!programs || programs->empty()) return {};
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(*programs, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // Kept apart from `error`, so an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code type_error;
    if (it->is_directory(type_error)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return to_lower_ascii(a) < to_lower_ascii(b);
  });
  return names;
}

std::string get_program_folder_name(const Options& options, const platform::ShellFolders& os) {
  return get_program_folder_name(options, get_existing_program_folders(os));
}

std::string get_program_folder_name(const Options& options,
                                    const std::vector<std::string>& existing_folders) {
  const std::string name = options.program_folder
                               ? *options.program_folder
                               : fmt::format("Velmor {} Build {}", options.version, options.build);
  std::uint64_t copy = 0;
  for (const std::string& folder : existing_folders) {
    if (!folder.starts_with(name)) continue;
    // The first match alone makes the new folder copy 2. With "(Copy 5)" also present the result
    // is 6, whatever the order of the list.
    if (copy == 0) copy = 2;
    const auto number = copy_number(folder);
    // The upper bound keeps the + 1 from wrapping to 0.
    if (number && *number >= copy && *number < std::numeric_limits<std::uint64_t>::max())
      copy = *number + 1;
  }
  if (copy > 1) return fmt::format("{} (Copy {})", name, copy);
  return name;
}

}  // namespace velmor
