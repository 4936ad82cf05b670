// The local name of a downloaded file, taken from a URL out of a catalogue. The
// first input byte chooses the platform word (bit 0) and the mode (bit 1): the
// rest as a URL, or as a name put percent-encoded at the end of a URL's path.
// Properties: a name given is one entry of the download directory (not empty,
// ".", "..", and without NUL, "/", "\" and, on Windows, ":"); a name that is one
// comes back from its URL unchanged (or, holding a control character, may be
// refused).

#include <algorithm>
#include <string>

#include "engine/transfer/download_name.h"
#include "fuzz_support.h"

namespace {

bool stays_inside(const std::string& name, std::string_view platform) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '\0' || c == '/' || c == '\\') return false;
    if (c == ':' && platform == "windows") return false;
  }
  return true;
}

std::string percent_encoded(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  const std::string_view platform = velmor::fuzz::kPlatforms[mode & 1];

  if ((mode & 2) == 0) {
    const std::optional<std::string> name = velmor::download_name_of(std::string(input), platform);
    if (name) FUZZ_CHECK(stays_inside(*name, platform), "a name that leaves the directory: " + *name);
    return 0;
  }

  const std::string name(input);
  const std::optional<std::string> got =
      velmor::download_name_of("http://server.example/dl/12.1/" + percent_encoded(name), platform);
  // libcurl refuses to decode control characters: such a name may give none.
  const bool control = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (stays_inside(name, platform) && !(control && !got)) {
    FUZZ_CHECK(got == name, "the name did not come back from its URL: " + name);
  } else if (got) {
    // A decoded "/" separates: what follows the last one must be a name itself.
    FUZZ_CHECK(stays_inside(*got, platform), "a name that leaves the directory: " + *got);
  }
  return 0;
}
