#pragma once

#include <optional>
#include <string>

namespace velmor::platform {

// The folder that the shell automation object's SpecialFolders names
// ("AllUsersPrograms", "AllUsersDesktop", "Programs", "Desktop", ...) stand for,
// through SHGetKnownFolderPath; none for an unknown name or a folder the system lacks.
std::optional<std::string> shell_special_folder(const std::string& name);

// What a ".lnk" shortcut holds: the fields the installer sets.
struct ShellShortcut {
  std::string target;
  std::string arguments;
  std::string working_dir;
};

// Saves a shortcut through IShellLinkW and IPersistFile, the objects behind the
// automation object's CreateShortcut and Save; replaces an older one. False when
// the shell refuses (the folder does not exist, a field holds a line break, ...).
bool save_shell_shortcut(const std::string& link_path, const ShellShortcut& shortcut);

// Reads a shortcut back through the same objects; none when it cannot be loaded.
std::optional<ShellShortcut> load_shell_shortcut(const std::string& link_path);

}  // namespace velmor::platform
