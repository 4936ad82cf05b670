#pragma once

#include <filesystem>
#include <string>

namespace velmor::testing {

// A fresh directory for one test. It is removed when the test passes and kept,
// with its path printed, when the test fails, so the files can be inspected.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Path of an entry below the directory.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes a file below the directory (creating its parents) and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, or an empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Sets or clears the immutable flag, which makes an entry undeletable even for root;
// false when the file system does not allow it.
bool set_immutable(const std::filesystem::path& path, bool on);

}  // namespace velmor::testing
