#pragma once

#include <string>

#include "engine/catalogue/catalogue_parser.h"

namespace velmor {

// File name of the release catalogue shipped beside the executable.
inline constexpr const char* RELEASE_XML_FILE = "release.xml";

// The release catalogue's `release` attribute `name`; empty text when absent.
std::string get_release_info(const Parser& release, const std::string& name);

}  // namespace velmor
