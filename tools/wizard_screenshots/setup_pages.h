#pragma once

#include <filesystem>
#include <string>

namespace velmor {

// Pictures of the set-up pages in the states the normal walk does not reach: the
// proxy filled in, refusals with their message, a simulated Windows machine's
// destination and detected installations, and the modify page over a small
// installation made in a temporary directory. True when every picture was saved.
bool save_setup_page_pictures(const std::string& exe_dir, const std::filesystem::path& out);

}  // namespace velmor
