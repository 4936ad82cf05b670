/*
 * Defines functions under libcrypto's own names that forward to the real library, so code written
 * against the OpenSSL header links here without linking libcrypto itself. Each forwarder goes
 * through libcrypto(), which returns one table, filled on first use and shared by all later calls.
 * A context made by a new call therefore reaches the same loaded library when it is updated and
 * freed. Another OpenSSL function needs both an entry in the table and a forwarder with the
 * header's exact signature.
 */
#include "engine/platform/crypto_library.h"

#include <openssl/evp.h>

#include "engine/platform/shared_library.h"

namespace velmor::platform {

namespace {

struct CryptoFunctions {
  // Stays first: members are initialized in declaration order, and the entries below are found in
  // this library.
  SharedLibrary library{kCryptoLibrary};
  VELMOR_LIBRARY_FUNCTION(EVP_md5);
  VELMOR_LIBRARY_FUNCTION(EVP_MD_CTX_new);
  VELMOR_LIBRARY_FUNCTION(EVP_MD_CTX_free);
  VELMOR_LIBRARY_FUNCTION(EVP_MD_CTX_copy_ex);
  VELMOR_LIBRARY_FUNCTION(EVP_DigestInit_ex);
  VELMOR_LIBRARY_FUNCTION(EVP_DigestUpdate);
  VELMOR_LIBRARY_FUNCTION(EVP_DigestFinal_ex);
  VELMOR_LIBRARY_FUNCTION(EVP_ENCODE_CTX_new);
  VELMOR_LIBRARY_FUNCTION(EVP_ENCODE_CTX_free);
  VELMOR_LIBRARY_FUNCTION(EVP_DecodeInit);
  VELMOR_LIBRARY_FUNCTION(EVP_DecodeUpdate);
  VELMOR_LIBRARY_FUNCTION(EVP_DecodeFinal);
};

// Loaded by the first call from any thread; a failed load is tried again by the next.
const CryptoFunctions& libcrypto() {
  static const CryptoFunctions functions;
  return functions;
}

}  // namespace

}  // namespace velmor::platform

using velmor::platform::libcrypto;

extern "C" {

// C linkage makes this definition the one the header declares. The call names the table's member,
// not this function, so it does not recurse.
const EVP_MD* EVP_md5(void) { return libcrypto().EVP_md5(); }
EVP_MD_CTX* EVP_MD_CTX_new(void) { return libcrypto().EVP_MD_CTX_new(); }
void EVP_MD_CTX_free(EVP_MD_CTX* context) { libcrypto().EVP_MD_CTX_free(context); }
int EVP_MD_CTX_copy_ex(EVP_MD_CTX* out, const EVP_MD_CTX* in) { return libcrypto().EVP_MD_CTX_copy_ex(out, in); }
int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
  return libcrypto().EVP_DigestInit_ex(context, type, engine);
}
int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count) {
  return libcrypto().EVP_DigestUpdate(context, data, count);
}
int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* digest, unsigned int* size) {
  return libcrypto().EVP_DigestFinal_ex(context, digest, size);
}

EVP_ENCODE_CTX* EVP_ENCODE_CTX_new(void) { return libcrypto().EVP_ENCODE_CTX_new(); }
void EVP_ENCODE_CTX_free(EVP_ENCODE_CTX* context) { libcrypto().EVP_ENCODE_CTX_free(context); }
void EVP_DecodeInit(EVP_ENCODE_CTX* context) { libcrypto().EVP_DecodeInit(context); }
int EVP_DecodeUpdate(EVP_ENCODE_CTX* context, unsigned char* out, int* out_size, const unsigned char* in,
                     int in_size) {
  return libcrypto().EVP_DecodeUpdate(context, out, out_size, in, in_size);
}
int EVP_DecodeFinal(EVP_ENCODE_CTX* context, unsigned char* out, int* out_size) {
  return libcrypto().EVP_DecodeFinal(context, out, out_size);
}

}  // extern "C"
