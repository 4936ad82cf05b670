#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/platform/file_system.h"
#include "engine/platform/registry.h"

namespace velmor {

// Which installations a service pack can be applied to.

// The base version of a version text: the text before the first "sp" (the whole
// text when there is none). "12.1sp2" -> "12.1".
std::string get_base_version(std::string_view version);

// The service-pack number: the text after the last "sp" as a whole number, 0
// when there is no "sp"; none when that text is not a number.
std::optional<long> get_sp_version(std::string_view version);

// Whether an installation of `installed` can take the service pack of version
// `service_pack`: the same base version and a lower service-pack number.
bool is_valid_version(std::string_view installed, std::string_view service_pack);

// Every product of the catalogue with its instance-id file relative to the
// installation root, by product key.
std::map<std::string, std::string> get_sp_product_list(const Parser& doc);

// Installations detected through the registry: a directory (lower case, as
// registered) and the product keys found there, in the order first found.
using DetectedInstallations = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Reads the product keys below "Software\Velmor Corporation" and its Wow6432Node
// twin (in both registry views). Each instance id counts once. An instance is
// taken when its "Version" can take the service pack, its "DisplayName" is a
// product of `products`, and the product's instance-id file below its
// "InstallDir" exists and holds the instance id on its first line. Anything
// missing or unreadable drops only that instance.
DetectedInstallations get_existing_installation_from_windows_registry(
    const platform::Registry& registry, const platform::FileSystem& files,
    const std::map<std::string, std::string>& products, std::string_view sp_version);

}  // namespace velmor
