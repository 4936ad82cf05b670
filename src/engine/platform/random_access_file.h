#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace velmor::platform {

// A file read and written at given offsets, opened never through a link. For the
// archive code, which keeps the bytes already in a file and adds after them. Errors
// are the system's error numbers (0 is success), never thrown.
class RandomAccessFile {
 public:
  enum class Access { read_only, read_write };

  // Opens an existing file; null with `error_number` set when it cannot be opened.
  static std::unique_ptr<RandomAccessFile> open(const std::string& path, Access access,
                                                int& error_number);

  // Creates a new file with a fresh name "<dir>/<prefix>XXXXXX", exclusively (never
  // an existing file or link), for reading and writing.
  static std::unique_ptr<RandomAccessFile> create_temporary(const std::string& dir,
                                                            const std::string& prefix,
                                                            int& error_number);

  ~RandomAccessFile();
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  const std::string& path() const { return path_; }

  // Reads up to `length` bytes at `offset`; the count read (0 at the end), or -1 with
  // `error_number` set.
  std::int64_t read_at(void* data, std::uint64_t length, std::uint64_t offset, int& error_number);
  int write_at(const void* data, std::uint64_t length, std::uint64_t offset);
  // The size in bytes, or -1 with `error_number` set.
  std::int64_t size(int& error_number) const;
  int truncate(std::uint64_t length);
  int sync();

 private:
  RandomAccessFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

// Opens an existing file for reading as a C stream, never through a link; null with
// `error_number` set when it cannot be opened. The caller closes it.
std::FILE* open_stream_for_reading(const std::string& path, int& error_number);

// Renames `from` to `to` unless `to` exists; the system's error number (EEXIST when
// it does), 0 on success.
int rename_without_replacing(const std::string& from, const std::string& to);

// Renames `from` over `to`, replacing it; 0 on success, else the system's error number.
int rename_replacing(const std::string& from, const std::string& to);

// Removes one file (not a directory); 0 on success, else the system's error number.
int remove_file(const std::string& path);

// Whether `path` is a directory this process may create files in.
bool is_writable_directory(const std::string& path);

}  // namespace velmor::platform
