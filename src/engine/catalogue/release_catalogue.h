#pragma once

#include <string>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/core/options.h"

namespace velmor {

inline constexpr const char* RELEASE_XML_FILE = "release.xml";

// Loads "release.xml" beside the executable. Missing or malformed, it raises an
// InstallationError created with `log`, so the error is shown once when it arises.
Parser load_release_catalogue(const Options& options, const LogFunction& log);

// The release catalogue's `release` attribute `name`; empty text when absent.
std::string get_release_info(const Parser& release, const std::string& name);

// Path of the external downloader tool beside the executable. A missing tool
// raises an InstallationError created with `log`.
std::string find_downloader_tool(const Options& options, const LogFunction& log);

// Learns from the shipped release whether this build delivers a service pack and
// sets `is_service_pack`. A service pack always runs as a plain wizard run: it
// turns off `update_mode`, and `standalone` becomes a wizard run. A missing
// downloader tool or release catalogue raises an InstallationError made with `log`.
void probe_service_pack(Options& options, const LogFunction& log);

}  // namespace velmor
