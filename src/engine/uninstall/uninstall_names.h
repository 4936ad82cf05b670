#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// Registry key prefixes below HKEY_LOCAL_MACHINE under which a product's NSIS
// uninstaller is registered, searched in this order; each is followed by a
// backslash.
inline constexpr std::array<std::string_view, 4> UNINSTALL_REGKEY = {
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// The name under which an NSIS uninstaller goes on running after the program
// started for it has ended.
inline constexpr std::string_view WINDOWS_UNINSTALLER_EXE = "Au_.exe";

// Whether a version is of release 10.0: "10", any one character, then "0" at
// its start ("10.0", "10.0 SP1", and also "1000").
bool is_tavrel_100(std::string_view version);

// The registry subkey that release 10.0 put between the prefix and the GUID for
// `product`, with `version` filled in where the name holds it; none for a product
// release 10.0 did not register so.
std::optional<std::string> get_10_0_registry_subkey(const std::string& product,
                                                    const std::string& version);

// The file lists a product's installer writes into the product's directory on
// Linux: everything it installed, and what existed before it and must survive.
std::string installed_files_list_name(const std::string& product);
std::string existing_files_list_name(const std::string& product);

}  // namespace velmor
