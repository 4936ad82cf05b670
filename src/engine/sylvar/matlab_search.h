#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/matlab_choice.h"
#include "engine/platform/context.h"

namespace velmor {

class Parser;

// The oldest MATLAB release the DSP tool supports when the catalogue names none.
inline constexpr std::string_view DEFAULT_MATLAB_BASE_VERSION = "R2009a";

// The MATLAB releases the catalogue supports: one per attribute of its first
// `matlab_version` element (attribute name = release, trimmed value = MATLAB's
// version number), in the element's order, and the lowest release name in text
// order as the oldest supported one. Without the element: no releases and
// DEFAULT_MATLAB_BASE_VERSION.
struct SupportedMatlabReleases {
  std::vector<MatlabRelease> releases;
  std::string base_version{DEFAULT_MATLAB_BASE_VERSION};
};
SupportedMatlabReleases get_supported_matlab_releases(const Parser& doc);

// Whether `path` (as the platform writes it) holds MATLAB: the file "matlab.exe"
// in its "bin" directory. Read through `files`, so a simulated Windows drive path
// is looked up in its sandbox.
bool check_matlab_path(const platform::FileSystem& files, std::string_view platform, const std::string& path);

// A MATLAB installation registered on Windows.
struct FoundMatlab {
  std::string release;  // label: release name and registry view, "R2009a (64-bit)"
  std::string version;  // MATLAB's version number, "7.8"
  std::string path;     // MATLABROOT as registered
};

// The registry key prefixes MATLAB registers under, with and without a leading
// backslash, in the order they are searched.
inline constexpr std::string_view MATLAB_KEY_PREFIXES[] = {"\\SOFTWARE\\MathWorks\\MATLAB\\",
                                                           "SOFTWARE\\MathWorks\\MATLAB\\"};

// The MATLAB installations registered below HKEY_LOCAL_MACHINE for the supported
// releases: for each key prefix, each release in the given order, and each view
// (64-bit, then 32-bit), the key's "MATLABROOT" when it is a valid MATLAB
// directory. A directory already found for the same version number is not added
// again. Keys and values that cannot be read are skipped.
std::vector<FoundMatlab> find_windows_matlab(const platform::Context& context,
                                             const std::vector<MatlabRelease>& releases);

// The installations as the page lists them: release label -> directory, sorted
// by label; a later record with the same label replaces an earlier one.
std::map<std::string, std::string> matlab_list_entries(const std::vector<FoundMatlab>& found);

// The user's MATLAB start-up shell script, ".matlab7rc.sh" in the HOME directory.
inline constexpr std::string_view MATLAB_RC_SCRIPT = ".matlab7rc.sh";

// The path of ".matlab7rc.sh" in HOME; none when HOME is not set or empty.
std::optional<std::string> home_matlab_script_path(const platform::Context& context, std::string_view platform);

// The MATLAB found on Linux: ".matlab7rc.sh" in HOME when HOME is set and the file
// exists and may be written; none otherwise.
std::optional<std::string> find_linux_matlab_script(const platform::Context& context, std::string_view platform);

}  // namespace velmor
