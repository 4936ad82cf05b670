#pragma once

#include <optional>
#include <string>

namespace velmor::platform {

// The Windows shell's special folders and ".lnk" shortcuts. None on Linux.
class ShellFolders {
 public:
  virtual ~ShellFolders() = default;

  // A shell special folder ("AllUsersPrograms", "AllUsersDesktop"); none when unknown.
  virtual std::optional<std::string> special_folder(const std::string& name) const = 0;

  // Creates a ".lnk" shortcut; false when it cannot be created.
  virtual bool create_shortcut(const std::string& link_path, const std::string& target,
                               const std::string& arguments,
                               const std::string& working_dir) = 0;
};

}  // namespace velmor::platform
