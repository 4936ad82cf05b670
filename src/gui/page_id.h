#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmor {

// The wizard's pages: their keys (also the section names of the UI test
// configuration) and ids. The ids order the pages. The download-and-install page
// and the download page share id 9: they belong to different page sets and are
// never registered together.
struct PageIdEntry {
  std::string_view key;
  int id;
};

inline constexpr std::array<PageIdEntry, 12> PAGE_ID{{
    {"modify_install_page", 0},
    {"welcome_page", 1},
    {"license_page", 2},
    {"installer_setup_page", 3},
    {"destination_page", 4},
    {"sp_destination_page", 5},
    {"select_component_page", 6},
    {"sylvar_setup_page", 7},
    {"summary_page", 8},
    {"download_and_install_page", 9},
    {"download_page", 9},
    {"install_page", 10},
}};

// The id of a page key; none for a key that names no page.
constexpr std::optional<int> page_id(std::string_view key) {
  for (const PageIdEntry& entry : PAGE_ID)
    if (entry.key == key) return entry.id;
  return std::nullopt;
}

// The id of a page key that is known to exist (a fixed key at a call site).
constexpr int page_id_of(std::string_view key) { return *page_id(key); }

}  // namespace velmor
