#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/matlab_choice.h"

namespace velmor {

// One product chosen for this run. The selection is an ordered list of these,
// kept in the options record as `install_dict`.
struct InstallSelectionEntry {
  std::string product;                     // catalogue key
  std::string title;                       // display name
  std::string instanceguid;                // marker file, relative to the installation root
  std::vector<pugi::xml_node> packages;    // selected catalogue package elements, in order
  std::vector<std::string> packages_name;  // their titles, in the same order
  // Wizard entries only.
  std::string shortcut_title;
  std::string regkey;
  std::string create_shortcut;             // shortcut command template; "None" means none
  std::vector<std::string> shortcuts;      // shortcut command lines built during installation
  std::vector<ShortcutLink> desktop_shortcut_link;  // made by the Windows MATLAB set-up
};

using InstallSelection = std::vector<InstallSelectionEntry>;

}  // namespace velmor
