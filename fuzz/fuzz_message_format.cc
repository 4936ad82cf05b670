// Message formatting with outside arguments (paths, server texts, error texts):
// after its first byte, the input split on NUL bytes gives a format and its
// arguments. The result must
// agree with a plain reference, arguments are inserted as they are and never
// scanned for placeholders, and too few arguments is the one error it reports
// (std::invalid_argument). A catalogue message, chosen by the first input byte,
// is formatted with the input as its arguments as well.

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/message_catalogue.h"
#include "fuzz_support.h"

namespace {

// Splits the format at every "%s", left to right, and fills in the arguments.
std::optional<std::string> reference_format(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < format.size();) {
    if (format.compare(i, 2, "%s") == 0) {
      if (used == args.size()) return std::nullopt;
      out += args[used++];
      i += 2;
    } else {
      out += format[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t message_choice = velmor::fuzz::take_byte(input);
  std::vector<std::string> parts = velmor::fuzz::split_on_nul(input);
  const std::string format = parts.front();
  const std::vector<std::string> args(parts.begin() + 1, parts.end());

  const auto expected = reference_format(format, args);
  try {
    const std::string got = velmor::format_message_text(format, args);
    FUZZ_CHECK(expected && got == *expected, "formatted text differs from the reference: " + got);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(!expected, "refused a format that its arguments fill");
  }

  // One catalogue message, chosen by the first byte, with the input as its
  // arguments (catalogue messages take at most four; missing ones are empty).
  std::vector<std::string> filled = parts;
  filled.resize(std::max<std::size_t>(filled.size(), 4));
  const auto& messages = velmor::installer_messages();
  auto chosen = messages.begin();
  std::advance(chosen, message_choice % messages.size());
  const std::string got = velmor::format_message(chosen->first, filled);
  const auto want = reference_format(chosen->second.msg, filled);
  FUZZ_CHECK(want && got == *want, "catalogue message " + chosen->first + " formatted wrongly");
  return 0;
}
