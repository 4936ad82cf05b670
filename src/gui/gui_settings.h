/*
 * Keeps the link targets as inline constants, so every source file that includes them shares one
 * definition and no separate source file is needed.
 */
#pragma once

namespace velmor {

// Addresses behind the welcome page's links.
inline constexpr const char* DESIGN_SOFTWARE_SUPPORT_URL = "https://www.velmor.example/support/design-software/";
inline constexpr const char* TECHNICAL_SUPPORT_URL = "https://support.velmor.example";
inline constexpr const char* INSTALLATION_HELP_URL = "https://www.velmor.example/help/installing-software/";
inline constexpr const char* COMMAND_LINE_HELP_URL = "https://www.velmor.example/help/installer-command-line/";

}  // namespace velmor
