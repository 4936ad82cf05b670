#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The installer's display name: the title of every message and window.
inline constexpr std::string_view INSTALLER_NAME = "Velmor Installer";

// Download page of the Visual C++ 2008 SP1 redistributable, named in the message
// shown when the prerequisite runtime libraries cannot be installed.
inline constexpr std::string_view VCREDIST_DOWNLOAD_PAGE_URL =
    "https://www.microsoft.com/en-us/download/details.aspx?id=5582";

enum class MessageType { information, warning, critical, question };

// One entry of the message catalogue. `msg` is a format text whose "%s"
// placeholders are filled in order with the caller's arguments.
struct Message {
  std::string_view title;
  std::string msg;
  MessageType type;
  std::optional<std::string_view> default_action;  // questions only: "Yes" or "No"
};

// Every text the installer shows in a dialog, by key.
const std::map<std::string, Message, std::less<>>& installer_messages();

// The entry of a key. An unknown key is a programming error (std::out_of_range).
const Message& get_message(std::string_view key);

// Fills the "%s" placeholders of `format` in order with `args`. A text without
// placeholders is returned unchanged; the arguments are inserted as they are and
// never scanned for placeholders themselves. More placeholders than arguments is a
// programming error (std::invalid_argument).
std::string format_message_text(std::string_view format, const std::vector<std::string>& args);

// The text of the entry `key` formatted with `args`.
std::string format_message(std::string_view key, const std::vector<std::string>& args = {});

std::string_view to_string(MessageType type);

}  // namespace velmor
