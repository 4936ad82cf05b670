#pragma once

namespace velmor {

// The programs load libcurl when they first call it, not when they start: a run
// that transfers nothing (`--version`, `--help`, an installation from a local
// source) does not pay for loading libcurl and the twenty-odd libraries it needs
// (TLS, HTTP/2, Kerberos, LDAP, IDN, compression), which took most of the time of
// a `--version`.
//
// curl_library.cc defines the libcurl functions the engine and its tools call. The
// first of them to be called loads this library and finds them all in it; each one
// then hands its arguments on unchanged. A library that cannot be loaded, or one
// that lacks a function, makes that call throw CurlError (CurlErrorKind::other)
// naming the library, the function and the loader's reason; a later call tries
// again. Built only where the build loads libcurl this way (the default on Linux);
// elsewhere the programs link libcurl itself and this module is left out.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

}  // namespace velmor
