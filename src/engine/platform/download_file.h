#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmor::platform {

// A download file or directory that cannot be used safely or at all: a link or
// another kind of entry where a plain file or directory belongs, a directory of
// another user, or a failed system call. what() names the path and the reason.
class DownloadFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What is at a download's path, looked at without following a link: none when
// nothing is there, else the size of the regular file. Throws DownloadFileError
// for a link (also a dangling one) or any entry that is not a regular file, so a
// link planted at the name never makes a download resume into another file.
std::optional<std::uint64_t> existing_download_size(const std::string& path);

// How a download file is opened for writing.
enum class DownloadOpen {
  append,   // keep the bytes there (the caller seeks to the resume point)
  replace,  // empty the file first
};

// Opens (creating when missing, mode 0644 before the umask) the file a download
// writes, never through a link: a link at the name, dangling or not, is refused
// instead of being followed, and so is anything that is not a regular file.
// Returns the descriptor, which the caller closes. Throws DownloadFileError.
int open_download_file(const std::string& path, DownloadOpen how);

// Work on a descriptor from open_download_file; each answers 0 or the system's error
// number. `resume_download_at` drops anything past `offset` and makes the next write
// land there; `write_download` writes all of `data`, continuing after partial writes,
// and tells in `written` how much reached the file even when it fails;
// `close_download_file` releases the descriptor (also when it reports an error).
int resume_download_at(int fd, std::uint64_t offset);
int write_download(int fd, const char* data, std::size_t size, std::size_t& written);
int close_download_file(int fd);

// Empties a partial download without following a link (a no-op when the file is
// missing). Throws DownloadFileError.
void discard_download_file(const std::string& path);

// Makes sure `dir` is a directory that only this user can have planted anything
// in: missing components are created with mode 0700 (the name of a download
// directory is predictable and installers often run as root), and the directory
// itself, judged through the opened directory, must be a real directory (not a
// link) owned by this process's user that no other user may write, in a parent
// that others cannot rename it out of (a parent everybody may write needs the
// sticky bit, as /tmp has). Files downloaded there and then run cannot be
// swapped after their digest was checked. Throws DownloadFileError naming the
// directory and what is wrong with it.
void prepare_download_directory(const std::string& dir);

// Makes a write beyond the process's file-size limit fail with EFBIG instead of
// killing the process with SIGXFSZ, so that the failure is reported.
void ignore_file_size_signal();

}  // namespace velmor::platform
