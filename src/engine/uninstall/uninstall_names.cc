/*
 * Supplies the version test and the names by which an installed product's registry entry and file
 * lists are found. The results depend on the arguments and a constant table alone.
 */
#include "engine/uninstall/uninstall_names.h"

#include <fmt/printf.h>

namespace velmor {
namespace {

struct Subkey10 {
  std::string_view product;
  std::string_view format;  // "%s": the existing version
};

// The spacing is part of the registry key that is looked up, with two blanks in some names and one
// in others, so it must not be tidied.
constexpr Subkey10 SUBKEYS_10_0[] = {
    {"lumetra", "Lumetra  %s"},
    {"lumetra_free", "Lumetra  %s Web Edition"},
    {"orvikeds", "Orvik EDS %s"},
    {"sylvar", "Velmor Sylvar Advanced BlockSet"},
    {"travik_ve", "Travik-Velmor 6.5e (Lumetra %s)"},
    {"travik_vse", "Travik-Velmor 6.5e (Lumetra %s) Starter Edition"},
    {"programmer", "Lumetra  %s Programmer and Wardrel"},
};

}  // namespace

// "10.0" and "10.0.1" pass; "10.1" fails on its fourth character and "9.0" on its length.
bool is_tavrel_100(std::string_view version) {
  return version.size() >= 4 && version.substr(0, 2) == "10" && version[3] == '0';
}

std::optional<std::string> get_10_0_registry_subkey(const std::string& product,
                                                    const std::string& version) {
  for (const Subkey10& entry : SUBKEYS_10_0) {
    if (entry.product != product) continue;
    // A name without a placeholder is returned as it stands. Otherwise the version is filled in:
    // "orvikeds" with "10.0" gives "Orvik EDS 10.0".
    if (entry.format.find("%s") == std::string_view::npos) return std::string(entry.format);
    return fmt::sprintf(std::string(entry.format), version);
  }
  return std::nullopt;
}

std::string installed_files_list_name(const std::string& product) {
  return "." + product + "_install_files.txt";
}

std::string existing_files_list_name(const std::string& product) {
  return "." + product + "_existing_files.txt";
}

}  // namespace velmor
