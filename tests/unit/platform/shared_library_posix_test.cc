/*
 * Loads the C library by name, calls a function found in it, and checks the error texts for a
 * missing function and a missing library.
 */
#include "engine/platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

using ::testing::HasSubstr;

TEST(SharedLibrary, FindsAFunctionAndNamesWhatIsMissing) {
  const SharedLibrary libc("libc.so.6");
  // The cast must match the real signature of strlen, as nothing checks it.
  const auto length = reinterpret_cast<std::size_t (*)(const char*)>(libc.function("strlen"));
  EXPECT_EQ(length("four"), 4u);

  try {
    libc.function("velmor_no_such_function");
    FAIL() << "a missing function was found";
  } catch (const SharedLibraryError& e) {
    EXPECT_THAT(e.what(), HasSubstr("The library libc.so.6 has no function velmor_no_such_function"));
  }
  try {
    SharedLibrary missing("libvelmor-missing.so.0");
    FAIL() << "a missing library was loaded";
  } catch (const SharedLibraryError& e) {
    EXPECT_THAT(e.what(), HasSubstr("The library libvelmor-missing.so.0 could not be loaded: "));
    // The reason given by the system loader must follow the fixed text.
    EXPECT_THAT(e.what(), HasSubstr("No such file"));
  }
}

}  // namespace
}  // namespace velmor::platform
