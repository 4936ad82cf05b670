// The release catalogue "release.xml" beside the executable, as the start of a
// run reads it: loaded (with and without the debug lines) and probed for a
// service pack. The only error that may leave is InstallationError; a service
// pack always turns into a plain wizard run.

#include <iostream>
#include <streambuf>
#include <string>

#include "engine/catalogue/release_catalogue.h"
#include "fuzz_support.h"

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

// Swallows what is written to it.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The debug lines go to standard output; the run does not need them.
  static NullBuffer sink;
  std::cout.rdbuf(&sink);
  scratch().write("lumetra_dl", "#!/bin/sh\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  scratch().write(velmor::RELEASE_XML_FILE, input);

  velmor::Options options;
  options.exe_dir = scratch().path().string();
  options.debug = (mode & 1) != 0;
  options.update_mode = (mode & 2) != 0;
  options.standalone = (mode & 4) != 0;
  const velmor::LogFunction log = [](const std::string&) {};

  try {
    const velmor::Parser release = velmor::load_release_catalogue(options, log);
    for (const char* name : {"name", "version", "build", "patch_only", ""})
      (void)velmor::get_release_info(release, name);
    velmor::probe_service_pack(options, log);
  } catch (const velmor::InstallationError&) {
    return 0;
  }
  FUZZ_CHECK(options.is_service_pack.has_value(), "the probe did not decide on a service pack");
  if (!options.is_service_pack->empty())
    FUZZ_CHECK(!options.update_mode && !options.standalone, "a service pack run kept update or standalone mode");
  return 0;
}
