#pragma once

#include <filesystem>
#include <string>

namespace velmor {

// Pictures of the download page: in the middle of a download (its values filled
// as a transfer would fill them) and after a failure with its error box. No server
// is needed. True when every picture was saved.
bool save_download_page_pictures(const std::string& exe_dir, const std::filesystem::path& out);

}  // namespace velmor
