/*
 * Defines libcurl's C entry points under their own names, so callers written against curl/curl.h
 * need no changes. A wrapper asks libcurl() for the process-wide table of function pointers, built
 * on first use, and calls the entry of the same name. Fixed-argument functions forward directly,
 * while the two variadic ones must first extract their last argument with the right type. A
 * loading failure leaves these extern "C" functions as a C++ exception, not as a curl error code.
 */
#include "engine/transfer/curl_library.h"

#include <curl/curl.h>

#include <cstdarg>

#include "engine/platform/shared_library.h"
#include "engine/transfer/curl_transfer.h"

namespace velmor {

namespace {

struct CurlFunctions {
  // Stays the first member: members are initialised in declaration order, so the library is open
  // before the functions below are looked up.
  platform::SharedLibrary library{kCurlLibrary};
  VELMOR_LIBRARY_FUNCTION(curl_global_init);
  VELMOR_LIBRARY_FUNCTION(curl_version_info);
  VELMOR_LIBRARY_FUNCTION(curl_free);
  VELMOR_LIBRARY_FUNCTION(curl_easy_init);
  VELMOR_LIBRARY_FUNCTION(curl_easy_setopt);
  VELMOR_LIBRARY_FUNCTION(curl_easy_getinfo);
  VELMOR_LIBRARY_FUNCTION(curl_easy_perform);
  VELMOR_LIBRARY_FUNCTION(curl_easy_cleanup);
  VELMOR_LIBRARY_FUNCTION(curl_easy_strerror);
  VELMOR_LIBRARY_FUNCTION(curl_url);
  VELMOR_LIBRARY_FUNCTION(curl_url_set);
  VELMOR_LIBRARY_FUNCTION(curl_url_get);
  VELMOR_LIBRARY_FUNCTION(curl_url_cleanup);
  VELMOR_LIBRARY_FUNCTION(curl_url_strerror);
  VELMOR_LIBRARY_FUNCTION(curl_multi_init);
  VELMOR_LIBRARY_FUNCTION(curl_multi_add_handle);
  VELMOR_LIBRARY_FUNCTION(curl_multi_remove_handle);
  VELMOR_LIBRARY_FUNCTION(curl_multi_perform);
  VELMOR_LIBRARY_FUNCTION(curl_multi_info_read);
  VELMOR_LIBRARY_FUNCTION(curl_multi_poll);
  VELMOR_LIBRARY_FUNCTION(curl_multi_wakeup);
  VELMOR_LIBRARY_FUNCTION(curl_multi_cleanup);
};

// Loaded by the first call from any thread; a failed load is tried again by the
// next call (a static whose initialisation throws is not initialised).
const CurlFunctions& libcurl() {
  try {
    static const CurlFunctions functions;
    return functions;
  } catch (const platform::SharedLibraryError& e) {
    // Callers then handle one exception type; kind other also makes may_succeed_when_repeated()
    // return false.
    throw CurlError(e.what(), CurlErrorKind::other);
  }
}

}  // namespace

}  // namespace velmor

using velmor::libcurl;

extern "C" {

// ensure_curl_initialised calls this inside std::call_once; when loading throws, the flag stays
// unset and the next CurlTransfer tries again.
CURLcode curl_global_init(long flags) { return libcurl().curl_global_init(flags); }
curl_version_info_data* curl_version_info(CURLversion age) { return libcurl().curl_version_info(age); }
void curl_free(void* pointer) { libcurl().curl_free(pointer); }

CURL* curl_easy_init(void) { return libcurl().curl_easy_init(); }

// The value's type is known from the option's number: libcurl numbers its options
// in ranges by the type they take (long, object pointer, function pointer, curl_off_t,
// blob), and reads the variadic argument as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  // Fetched before va_start, because a throw from loading would otherwise skip the matching
  // va_end.
  const auto setopt = libcurl().curl_easy_setopt;
  std::va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  // The limits must be tested in ascending order. CURLOPT_URL, 10002, is not below 10000 but is
  // below 20000, so its argument is read as an object pointer. A long option needs a real long,
  // such as 1L: reading an int as long is undefined.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = setopt(handle, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    result = setopt(handle, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    result = setopt(handle, option, va_arg(arguments, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    result = setopt(handle, option, va_arg(arguments, curl_off_t));
  else
    result = setopt(handle, option, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto getinfo = libcurl().curl_easy_getinfo;
  std::va_list arguments;
  va_start(arguments, info);
  // libcurl writes through this pointer with the type that info implies, so the caller's variable
  // must match: long for CURLINFO_RESPONSE_CODE, curl_off_t for
  // CURLINFO_CONTENT_LENGTH_DOWNLOAD_T.
  const CURLcode result = getinfo(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) { return libcurl().curl_easy_perform(handle); }
void curl_easy_cleanup(CURL* handle) { libcurl().curl_easy_cleanup(handle); }
const char* curl_easy_strerror(CURLcode code) { return libcurl().curl_easy_strerror(code); }

CURLU* curl_url(void) { return libcurl().curl_url(); }
CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return libcurl().curl_url_set(handle, what, part, flags);
}
CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return libcurl().curl_url_get(handle, what, part, flags);
}
void curl_url_cleanup(CURLU* handle) { libcurl().curl_url_cleanup(handle); }
const char* curl_url_strerror(CURLUcode code) { return libcurl().curl_url_strerror(code); }

CURLM* curl_multi_init(void) { return libcurl().curl_multi_init(); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) { return libcurl().curl_multi_add_handle(multi, handle); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return libcurl().curl_multi_remove_handle(multi, handle);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return libcurl().curl_multi_perform(multi, running); }
// The message belongs to libcurl and is lost once its easy handle is removed, so copy the result
// out first.
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) { return libcurl().curl_multi_info_read(multi, queued); }
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_count, int timeout_ms,
                          int* ready) {
  return libcurl().curl_multi_poll(multi, extra_fds, extra_count, timeout_ms, ready);
}
// May be called from another thread to end a curl_multi_poll that is blocking on the same handle.
CURLMcode curl_multi_wakeup(CURLM* multi) { return libcurl().curl_multi_wakeup(multi); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return libcurl().curl_multi_cleanup(multi); }

}  // extern "C"
