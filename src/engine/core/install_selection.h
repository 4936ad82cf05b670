#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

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
  std::optional<std::string> desktop_shortcut_link;
};

using InstallSelection = std::vector<InstallSelectionEntry>;

}  // namespace velmor
