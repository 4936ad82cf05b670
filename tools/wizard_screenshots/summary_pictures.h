#pragma once

#include <filesystem>
#include <string>

namespace velmor {

// Pictures of the summary page in the states the normal walk does not reach: a
// Windows network installation with a proxy and the known-issue note, and Next
// refused because the target cannot be created. True when every picture was saved.
bool save_summary_pictures(const std::string& exe_dir, const std::filesystem::path& out);

}  // namespace velmor
