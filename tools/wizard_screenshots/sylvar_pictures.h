#pragma once

#include <filesystem>
#include <string>

namespace velmor {

// Pictures of the Sylvar MATLAB set-up page: a simulated Windows machine with two
// MATLAB installations registered, one of them selected, and Linux without a
// MATLAB start-up script in HOME. True when every picture was saved.
bool save_sylvar_pictures(const std::string& exe_dir, const std::filesystem::path& out);

}  // namespace velmor
