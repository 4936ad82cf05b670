#pragma once

#include <zip.h>

#include <string>

namespace velmor {

// A libzip source over an existing archive that lets libzip add members without
// rewriting the ones already there. libzip asks such a source to keep the bytes up to
// the end of the last member's data ("write cloning"); the new members and the new
// central directory are gathered in a temporary file beside the archive and written
// after the kept bytes only when libzip commits, so a failure before that leaves the
// archive as it was. Should the final write itself fail, the old central directory is
// put back. Null with `error` set when the archive cannot be opened for reading and
// writing (it is never opened through a link).
zip_source_t* make_archive_append_source(const std::string& path, zip_error_t* error);

}  // namespace velmor
