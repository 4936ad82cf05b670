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

}  // namespace

int erase_password_arguments(int argc, char** argv) {
  int erased = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;  // what follows is not an option
    const auto equals = arg.find('=');
    if (!names_password(arg.substr(0, equals))) continue;
    if (equals != std::string_view::npos) {
      char* value = argv[i] + equals + 1;
      std::memset(value, 0, std::strlen(value));
      ++erased;
    } else if (i + 1 < argc) {
      ++i;
      std::memset(argv[i], 0, std::strlen(argv[i]));
      ++erased;
    }
  }
  return erased;
}

}  // namespace velmor
