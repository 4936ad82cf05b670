/*
 * Implements a libzip source as one callback over a state object that holds the open archive, the
 * read position and the pending write. A begin-write command creates a temporary file, writes and
 * seeks work on that file, and commit either renames it over the archive or copies it in behind
 * the kept bytes. Rollback drops the temporary file and leaves the archive alone. Failures are
 * stored in the state's zip_error_t, from which libzip fetches them with the error command.
 */
#include "engine/inspect/archive_append_source.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/platform/random_access_file.h"

namespace velmor {
namespace {

using platform::RandomAccessFile;

// State of one source, passed to the callback as userdata. It owns both file handles, and its
// destructor removes a temporary file that was never committed.
struct AppendSource {
  std::string path;
  std::unique_ptr<RandomAccessFile> file;
  zip_error_t error;
  zip_uint64_t read_pos = 0;

  // Writing: the new bytes from `base` on live in `temp` until the commit.
  std::unique_ptr<RandomAccessFile> temp;
  // All three positions are offsets in the finished archive, not in `temp`. With base 1000 and
  // write_pos 1200, the next byte goes to offset 200 of `temp`.
  zip_uint64_t base = 0;
  zip_uint64_t write_pos = 0;
  // Furthest end reached by a write. It does not shrink when libzip seeks back to overwrite
  // something, and commit uses it as the new archive length.
  zip_uint64_t written_end = 0;

  AppendSource() { zip_error_init(&error); }
  ~AppendSource() {
    drop_temp();
    zip_error_fini(&error);
  }

  // Records the error and returns -1, the failure value of the callback, so callers can fail in
  // one return statement.
  zip_int64_t fail(int zip_code, int system_code) {
    zip_error_set(&error, zip_code, system_code);
    return -1;
  }

  // Does nothing when no write is pending. The file is removed first because its path is read from
  // the object that reset() destroys.
  void drop_temp() {
    if (temp) platform::remove_file(temp->path());
    temp.reset();
  }

  zip_int64_t file_size() {
    int e = 0;
    const auto size = file->size(e);
    return size < 0 ? fail(ZIP_ER_READ, e) : size;
  }

  // `keep` is the number of leading archive bytes to leave in place, 0 for a full rewrite. The
  // temporary file is created in the archive's own directory, so the rename in commit() stays
  // within one directory; a bare file name has no parent path and uses ".".
  zip_int64_t begin_write(zip_uint64_t keep) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const std::string name = std::filesystem::path(path).filename().string();
    int e = 0;
    temp = RandomAccessFile::create_temporary(dir.empty() ? "." : dir, "." + name + ".", e);
    if (!temp) return fail(ZIP_ER_TMPOPEN, e);
    base = keep;
    write_pos = keep;
    written_end = keep;
    return 0;
  }

  zip_int64_t write(const void* data, zip_uint64_t length) {
    if (int e = temp->write_at(data, length, write_pos - base)) return fail(ZIP_ER_WRITE, e);
    write_pos += length;
    written_end = std::max(written_end, write_pos);
    return static_cast<zip_int64_t>(length);
  }

  // Copies the gathered bytes into the archive after the kept ones. The old tail (the
  // old central directory) is kept in memory first, so that a failing write can be
  // undone.
  zip_int64_t commit() {
    // The new bytes are synced before the archive is touched, so a failure here leaves it
    // unchanged.
    if (int e = temp->sync()) return fail(ZIP_ER_WRITE, e);
    // Nothing is kept, so the temporary file is the whole new archive and can replace the old one.
    // After the rename its old name is gone, hence reset() without a removal.
    if (base == 0) {
      if (int e = platform::rename_replacing(temp->path(), path)) return fail(ZIP_ER_RENAME, e);
      temp.reset();
      return 0;
    }
    int e = 0;
    const zip_int64_t old_size = file_size();
    if (old_size < 0) return -1;
    // With an old size of 5000 and base 4200, this holds the last 800 bytes. The clamp gives an
    // empty tail when base lies at or past the end.
    std::vector<char> old_tail(static_cast<size_t>(std::max<zip_int64_t>(old_size - static_cast<zip_int64_t>(base), 0)));
    if (!old_tail.empty() && file->read_at(old_tail.data(), old_tail.size(), base, e) !=
                                 static_cast<std::int64_t>(old_tail.size()))
      return fail(ZIP_ER_READ, e);

    std::vector<char> chunk(1 << 16);
    // Copies in pieces of at most 64 KiB; `done` is the offset in `temp`, and base + done the one
    // in the archive.
    for (zip_uint64_t done = 0; done < written_end - base;) {
      const auto n = temp->read_at(chunk.data(), std::min<zip_uint64_t>(chunk.size(), written_end - base - done), done, e);
      // A read that returns nothing before written_end is an error too, reported as EIO when the
      // system gave no code.
      int write_error = n <= 0 ? (e != 0 ? e : EIO) : file->write_at(chunk.data(), static_cast<zip_uint64_t>(n), base + done);
      if (write_error != 0) {
        // Puts the old tail back over whatever was written, then cuts the file to its former
        // length in case the copy had already grown it.
        file->write_at(old_tail.data(), old_tail.size(), base);
        file->truncate(static_cast<zip_uint64_t>(old_size));
        return fail(ZIP_ER_WRITE, write_error);
      }
      done += static_cast<zip_uint64_t>(n);
    }
    // The new content can be shorter than the old tail; without the cut, remains of the old
    // central directory would follow the new one.
    if (int te = file->truncate(written_end)) return fail(ZIP_ER_WRITE, te);
    if (int se = file->sync()) return fail(ZIP_ER_WRITE, se);
    drop_temp();
    return 0;
  }
};

// Handles the commands libzip sends. The meaning of `data` and `length` depends on the command: a
// buffer for reads and writes, an argument struct for seeks.
zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* s = static_cast<AppendSource*>(userdata);
  int e = 0;
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->read_pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const auto n = s->file->read_at(data, length, s->read_pos, e);
      if (n < 0) return s->fail(ZIP_ER_READ, e);
      // Advances by the bytes really read, which may be fewer than requested at the end of the
      // file.
      s->read_pos += static_cast<zip_uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s->error);
      if (st == nullptr) return -1;
      const zip_int64_t size = s->file_size();
      if (size < 0) return -1;
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(size);
      // Only the size is marked valid, so libzip does not rely on the other fields.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t size = s->file_size();
      if (size < 0) return -1;
      const auto pos = zip_source_seek_compute_offset(s->read_pos, static_cast<zip_uint64_t>(size), data, length, &s->error);
      if (pos < 0) return -1;
      s->read_pos = static_cast<zip_uint64_t>(pos);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->read_pos);
    case ZIP_SOURCE_BEGIN_WRITE:
      return s->begin_write(0);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
      // For this command `length` carries the number of bytes to keep, not a buffer size.
      return s->begin_write(length);
    case ZIP_SOURCE_WRITE:
      return s->write(data, length);
    case ZIP_SOURCE_SEEK_WRITE: {
      const auto pos = zip_source_seek_compute_offset(s->write_pos, s->written_end, data, length, &s->error);
      if (pos < 0) return -1;
      // Bytes before base are not in `temp`; a position there would make the unsigned write_pos -
      // base wrap around.
      if (static_cast<zip_uint64_t>(pos) < s->base) return s->fail(ZIP_ER_SEEK, EINVAL);
      s->write_pos = static_cast<zip_uint64_t>(pos);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->write_pos);
    case ZIP_SOURCE_COMMIT_WRITE:
      return s->commit();
    case ZIP_SOURCE_ROLLBACK_WRITE:
      s->drop_temp();
      return 0;
    case ZIP_SOURCE_REMOVE:
      if (int re = platform::remove_file(s->path)) return s->fail(ZIP_ER_REMOVE, re);
      return 0;
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is no archive
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
      // Last command for a source; the state is not touched after this.
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The writable set does not include cloning, so it is added here; libzip must see it
      // advertised before it asks to keep the existing bytes.
      return ZIP_SOURCE_SUPPORTS_WRITABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_BEGIN_WRITE_CLONING) |
             ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    default:
      return s->fail(ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

zip_source_t* make_archive_append_source(const std::string& path, zip_error_t* error) {
  auto state = std::make_unique<AppendSource>();
  int e = 0;
  state->file = RandomAccessFile::open(path, RandomAccessFile::Access::read_write, e);
  if (!state->file) {
    zip_error_set(error, ZIP_ER_OPEN, e);
    return nullptr;
  }
  state->path = path;
  zip_source_t* source = zip_source_function_create(callback, state.get(), error);
  // From here libzip owns the state and gives it back through ZIP_SOURCE_FREE. When creation
  // failed, the unique_ptr still owns it and cleans up.
  if (source != nullptr) state.release();
  return source;
}

}  // namespace velmor
