// The command line: the input split on NUL bytes is the argument vector a user
// could type. Parsing must end in one of its four outcomes without throwing, an
// unusable line must come with a reason, and the texts printed for the outcome
// must be made without fault.

#include <string>
#include <vector>

#include "engine/cmdline/command_line.h"
#include "engine/platform/context.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const bool with_environment = (velmor::fuzz::take_byte(input) & 1) != 0;
  const std::vector<std::string> args = velmor::fuzz::split_on_nul(input);

  // Half the runs see every variable the parser reads as set.
  static const velmor::platform::Context with_variables = [] {
    velmor::platform::Context c = velmor::platform::native_context();
    c.environment = [](const std::string& name) -> std::optional<std::string> {
      return name == "TMP" || name == "VINST_TEST" ? std::optional<std::string>("/tmp") : "1";
    };
    return c;
  }();
  static const velmor::platform::Context without_variables = [] {
    velmor::platform::Context c = velmor::platform::native_context();
    c.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return c;
  }();

  velmor::Options options;
  const velmor::ParseResult result =
      velmor::parse_command_line(args, options, with_environment ? with_variables : without_variables);
  const velmor::CommandLineContext context{"velmor_installer", "1.0", {"family1"}, "linux"};
  switch (result.status) {
    case velmor::ParseStatus::ok:
    case velmor::ParseStatus::help:
    case velmor::ParseStatus::version:
      FUZZ_CHECK(result.error.empty(), "a usable command line came with an error: " + result.error);
      break;
    case velmor::ParseStatus::error:
      FUZZ_CHECK(!result.error.empty(), "an unusable command line came without a reason");
      FUZZ_CHECK(velmor::usage_error_text(context, result.error).find(result.error) != std::string::npos,
                 "the usage error text lost the reason");
      break;
    default:
      FUZZ_CHECK(false, "parse status out of range");
  }
  return 0;
}
