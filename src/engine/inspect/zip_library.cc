#include "engine/inspect/zip_library.h"

#include <zip.h>

#include "engine/platform/shared_library.h"

namespace velmor {

namespace {

struct ZipFunctions {
  platform::SharedLibrary library{kZipLibrary};
  VELMOR_LIBRARY_FUNCTION(zip_open);
  VELMOR_LIBRARY_FUNCTION(zip_open_from_source);
  VELMOR_LIBRARY_FUNCTION(zip_close);
  VELMOR_LIBRARY_FUNCTION(zip_discard);
  VELMOR_LIBRARY_FUNCTION(zip_strerror);
  VELMOR_LIBRARY_FUNCTION(zip_get_num_entries);
  VELMOR_LIBRARY_FUNCTION(zip_get_name);
  VELMOR_LIBRARY_FUNCTION(zip_file_add);
  VELMOR_LIBRARY_FUNCTION(zip_set_file_compression);
  VELMOR_LIBRARY_FUNCTION(zip_stat_init);
  VELMOR_LIBRARY_FUNCTION(zip_source_filep);
  VELMOR_LIBRARY_FUNCTION(zip_source_function_create);
  VELMOR_LIBRARY_FUNCTION(zip_source_seek_compute_offset);
  VELMOR_LIBRARY_FUNCTION(zip_source_free);
  VELMOR_LIBRARY_FUNCTION(zip_error_init);
  VELMOR_LIBRARY_FUNCTION(zip_error_init_with_code);
  VELMOR_LIBRARY_FUNCTION(zip_error_set);
  VELMOR_LIBRARY_FUNCTION(zip_error_code_zip);
  VELMOR_LIBRARY_FUNCTION(zip_error_strerror);
  VELMOR_LIBRARY_FUNCTION(zip_error_to_data);
  VELMOR_LIBRARY_FUNCTION(zip_error_fini);
};

// Loaded by the first call from any thread; a failed load is tried again by the next.
const ZipFunctions& libzip() {
  static const ZipFunctions functions;
  return functions;
}

}  // namespace

}  // namespace velmor

using velmor::libzip;

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) { return libzip().zip_open(path, flags, error); }
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  return libzip().zip_open_from_source(source, flags, error);
}
int zip_close(zip_t* archive) { return libzip().zip_close(archive); }
void zip_discard(zip_t* archive) { libzip().zip_discard(archive); }
const char* zip_strerror(zip_t* archive) { return libzip().zip_strerror(archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) { return libzip().zip_get_num_entries(archive, flags); }
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return libzip().zip_get_name(archive, index, flags);
}
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  return libzip().zip_file_add(archive, name, source, flags);
}
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  return libzip().zip_set_file_compression(archive, index, method, level);
}
void zip_stat_init(zip_stat_t* stat) { libzip().zip_stat_init(stat); }

zip_source_t* zip_source_filep(zip_t* archive, FILE* file, zip_uint64_t start, zip_int64_t length) {
  return libzip().zip_source_filep(archive, file, start, length);
}
zip_source_t* zip_source_function_create(zip_source_callback callback, void* userdata, zip_error_t* error) {
  return libzip().zip_source_function_create(callback, userdata, error);
}
zip_int64_t zip_source_seek_compute_offset(zip_uint64_t offset, zip_uint64_t length, void* data,
                                           zip_uint64_t data_length, zip_error_t* error) {
  return libzip().zip_source_seek_compute_offset(offset, length, data, data_length, error);
}
void zip_source_free(zip_source_t* source) { libzip().zip_source_free(source); }

void zip_error_init(zip_error_t* error) { libzip().zip_error_init(error); }
void zip_error_init_with_code(zip_error_t* error, int code) { libzip().zip_error_init_with_code(error, code); }
void zip_error_set(zip_error_t* error, int zip_code, int system_code) {
  libzip().zip_error_set(error, zip_code, system_code);
}
int zip_error_code_zip(const zip_error_t* error) { return libzip().zip_error_code_zip(error); }
const char* zip_error_strerror(zip_error_t* error) { return libzip().zip_error_strerror(error); }
zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
  return libzip().zip_error_to_data(error, data, length);
}
void zip_error_fini(zip_error_t* error) { libzip().zip_error_fini(error); }

}  // extern "C"
