#pragma once

#include <filesystem>
#include <string>

namespace velmor {

// Pictures of the libcurl flow's install page after a successful network run
// and after a failed one, with its commands played by stand-ins. True when
// every picture was saved.
bool save_install_page_pictures(const std::string& exe_dir, const std::filesystem::path& out);

}  // namespace velmor
