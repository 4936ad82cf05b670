#pragma once

#include <filesystem>
#include <string>

namespace velmor {

// Pictures of the download-and-install page while it works, after a successful
// installation and after a failed one. Its commands are played by stand-ins, so
// no server or installer is needed. True when every picture was saved.
bool save_work_page_pictures(const std::string& exe_dir, const std::filesystem::path& out);

}  // namespace velmor
