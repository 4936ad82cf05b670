// The release catalogue "release.xml" as the start of a run reads it: parsed from its
// text (with and without the debug lines) and asked for the release attributes. The
// only error that may leave is the parser's own.

#include <iostream>
#include <streambuf>
#include <string>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/release_catalogue.h"
#include "fuzz_support.h"

namespace {

// Swallows what is written to it.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  static NullBuffer sink;
  std::ostream debug_out(&sink);
  try {
    const velmor::Parser release =
        velmor::Parser::from_text(std::string(input), (mode & 1) != 0, debug_out);
    for (const char* name : {"name", "version", "build", "patch_only", ""}) {
      const std::string value = velmor::get_release_info(release, name);
      FUZZ_CHECK(value.size() <= input.size(), "a release attribute longer than the document");
    }
  } catch (const velmor::CatalogueError&) {
    return 0;
  }
  return 0;
}
