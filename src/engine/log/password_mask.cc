#include "engine/log/password_mask.h"

namespace velmor {
namespace {

constexpr std::string_view OPTION = "--proxypass";
constexpr std::string_view MASK = "****";

// The white space of a regular expression's \s in the C locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string mask_proxy_password(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(OPTION, pos);
    if (hit == std::string_view::npos) break;
    size_t after = hit + OPTION.size();
    size_t value = after;
    while (value < text.size() && is_space(text[value])) ++value;
    size_t end = value;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (value == after || end == value) {
      // No blank or no password after the option: keep it and look further on.
      out.append(text.substr(pos, after - pos));
      pos = after;
      continue;
    }
    out.append(text.substr(pos, hit - pos));
    out.append(OPTION);
    out.push_back(' ');
    out.append(MASK);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string command_line_for_log(const std::vector<std::string>& argv) {
  std::string out;
  bool hide_next = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const auto& arg = argv[i];
    if (i > 0) out.push_back(' ');
    out.append(hide_next ? std::string(MASK) : arg);
    hide_next = arg == OPTION;
  }
  return out;
}

}  // namespace velmor
