// Path checks for both platform words. normalize_path gives a fixed point
// (normalising twice changes nothing); check_path_name never throws and names a
// catalogue message whose placeholders its arguments fill; a relative path that
// relative_path_problem lets through stays inside the directory it is joined to.

#include <string>

#include "engine/core/message_catalogue.h"
#include "engine/files/path_check.h"
#include "fuzz_support.h"

namespace {

void check_platform(std::string_view path, const char* platform) {
  const std::string once = velmor::normalize_path(path, platform);
  FUZZ_CHECK(!once.empty(), "normalize_path gave an empty path");
  FUZZ_CHECK(velmor::normalize_path(once, platform) == once,
             std::string("normalize_path is not idempotent on ") + platform + ": " + once);

  const velmor::PathCheckResult r = velmor::check_path_name(path, platform);
  if (r.valid) {
    FUZZ_CHECK(!r.message_key && r.args.empty(), "an accepted path came with a message");
    FUZZ_CHECK(velmor::is_absolute_path(once, platform), "an accepted path is not absolute");
  } else {
    FUZZ_CHECK(r.message_key.has_value(), "a refused path came without a message key");
    // Throws (and so fails the run) for an unknown key or too few arguments.
    velmor::format_message(*r.message_key, r.args);
  }
  (void)velmor::check_path_length(path, platform);
}

// Joined below a root, the normalised result must still begin with that root.
void check_stays_inside(std::string_view relative) {
  if (velmor::relative_path_problem(relative)) return;
  const std::string linux_joined = velmor::normalize_path("/base/" + std::string(relative), "linux");
  FUZZ_CHECK(linux_joined == "/base" || linux_joined.starts_with("/base/"),
             "an accepted relative path leaves its directory on linux: " + linux_joined);
  const std::string windows_joined = velmor::normalize_path("C:\\base\\" + std::string(relative), "windows");
  FUZZ_CHECK(windows_joined == "C:\\base" || windows_joined.starts_with("C:\\base\\"),
             "an accepted relative path leaves its directory on windows: " + windows_joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = velmor::fuzz::as_text(data, size);
  for (const char* platform : velmor::fuzz::kPlatforms) check_platform(path, platform);
  check_stays_inside(path);
  return 0;
}
