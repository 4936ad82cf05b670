#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::platform {

// A std::filesystem path from the engine's UTF-8 text, and back. On Windows a path
// made from plain char text would be read in the ANSI code page instead.
inline std::filesystem::path fs_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace velmor::platform
