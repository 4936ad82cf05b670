#pragma once

namespace velmor::platform {

// The programs load OpenSSL's libcrypto (MD5 digests, Base64) when they first call
// it, not when they start (see transfer/curl_library.h for why). crypto_library.cc
// defines the libcrypto functions the engine calls; the first of them to be called
// loads this library and finds them all in it, and each one hands its arguments on
// unchanged. A library that cannot be loaded makes that call throw
// SharedLibraryError naming it; a later call tries again. Built only where the
// build loads its libraries this way.
inline constexpr const char* kCryptoLibrary = "libcrypto.so.3";

}  // namespace velmor::platform
