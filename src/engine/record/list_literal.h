#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor {

// The bracketed list of quoted texts that the installation record and the UI test
// configuration use for lists: ['Lumetra Software', 'Help'].

// Each item in single quotes, a backslash or single quote inside it preceded by a
// backslash (a line break, which no title should hold, is written as \n or \r so
// that the list stays on one line), items separated by ", "; an empty list is "[]".
std::string format_list_literal(const std::vector<std::string>& items);

// Reads a list literal: items in single or double quotes, optionally with a "u"
// (or "U") before the opening quote, separated by commas with any blanks around
// them, a trailing comma allowed. Escapes: \\ \' \" \n \r \t, \xHH, and \uXXXX
// and \UXXXXXXXX (written as UTF-8); \xHH is a code point (UTF-8) in a u-item and
// a raw byte otherwise; any other backslash is kept. None when the text is not
// such a list.
std::optional<std::vector<std::string>> parse_list_literal(const std::string& text);

// The items of a list literal; an empty list when the text is not one.
std::vector<std::string> read_list_literal(const std::string& text);

}  // namespace velmor
