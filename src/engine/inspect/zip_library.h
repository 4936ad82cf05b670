#pragma once

namespace velmor {

// The programs load libzip (and the compression libraries it needs) when they first
// call it, to write a diagnostics archive, not when they start (see
// transfer/curl_library.h for why). zip_library.cc defines the libzip functions the
// engine calls; the first of them to be called loads this library and finds them
// all in it, and each one hands its arguments on unchanged. A library that cannot be
// loaded makes that call throw platform::SharedLibraryError naming it; a later call
// tries again. Built only where the build loads its libraries this way.
inline constexpr const char* kZipLibrary = "libzip.so.4";

}  // namespace velmor
