#include "engine/cmdline/secret_arguments.h"

#include <cstring>
#include <string_view>

namespace velmor {

namespace {

// True for "--pa" up to "--password": every abbreviation the parser accepts.
bool names_password(std::string_view option) {
  constexpr std::string_view kPassword = "--password";
  return option.size() >= 4 && option.size() <= kPassword.size() && kPassword.substr(0, option.size()) == option;
}

// Where a password stands on a command line: the index of the argument holding
// it, and whether it follows "=" in that argument or is the whole argument (after
// the option's own).
struct PasswordAt {
  int index;
  bool attached;
};

// The passwords among args[1..count), given as `arg(i)`.
template <typename Arg>
std::vector<PasswordAt> find_passwords(int count, Arg arg) {
  std::vector<PasswordAt> found;
  for (int i = 1; i < count; ++i) {
    const std::string_view text = arg(i);
    if (text == "--") break;  // what follows is not an option
    const auto equals = text.find('=');
    if (!names_password(text.substr(0, equals))) continue;
    if (equals != std::string_view::npos) {
      found.push_back({i, true});
    } else if (i + 1 < count) {
      ++i;
      found.push_back({i, false});
    }
  }
  return found;
}

}  // namespace

int erase_password_arguments(int argc, char** argv) {
  const auto found = find_passwords(argc, [argv](int i) { return std::string_view(argv[i]); });
  for (const PasswordAt& at : found) {
    char* value = argv[at.index];
    if (at.attached) value = std::strchr(value, '=') + 1;
    std::memset(value, 0, std::strlen(value));
  }
  return static_cast<int>(found.size());
}

std::vector<std::string> without_password_arguments(const std::vector<std::string>& args) {
  const auto found = find_passwords(static_cast<int>(args.size()), [&args](int i) { return std::string_view(args[i]); });
  std::vector<bool> dropped(args.size(), false);
  for (const PasswordAt& at : found) {
    dropped[at.index] = true;
    if (!at.attached) dropped[at.index - 1] = true;  // the option before its value
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!dropped[i]) kept.push_back(args[i]);
  return kept;
}

}  // namespace velmor
