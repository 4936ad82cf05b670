#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Put at the head of a start error when a command's quotes do not pair up.
inline constexpr std::string_view UNMATCHED_QUOTE_TEXT = "Found unmatched double quote in command.";

struct TokenizedCommand {
  std::vector<std::string> argv;  // the argument vector; argv[0] is the program
  bool unmatched_quote = false;   // the last token opened a quote that nothing closed
};

// Turns a command line into an argument vector, the way the installer's command
// templates are written: words split at runs of white space; a word holding an
// odd number of double quotes is joined with one blank to the next word until
// its quotes pair up (so "C:\Program Files\x.exe" with n blanks takes n joins);
// then double quotes are stripped from both ends of every word. Quotes inside a
// word stay. No other shell syntax means anything: "$", "`", ";", "*" and
// backslashes are passed on as they are.
TokenizedCommand tokenize_command(std::string_view cmd);

// A path as one word of a command line for tokenize_command: in double quotes when
// it holds white space, as it is otherwise.
std::string quote_command_word(const std::string& path);

}  // namespace velmor
