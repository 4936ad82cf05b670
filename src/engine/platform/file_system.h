#pragma once

#include <string>
#include <string_view>

namespace velmor::platform {

// The file system as the run's platform names its paths. On the machine itself a path
// is used as it is. The simulated Windows file system maps drive paths ("C:\a\b") and
// UNC paths ("\\server\share\a") onto a sandbox directory, so that the Windows flows
// (record, installer copy, uninstall) run in tests on Linux with real files.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The path on this machine's disk for `path` as the platform writes it.
  virtual std::string host_path(std::string_view path) const = 0;

  // Probes of the host path; false on any error (links are followed).
  bool exists(std::string_view path) const;
  bool is_directory(std::string_view path) const;
  bool is_regular_file(std::string_view path) const;
};

// Paths are host paths.
class NativeFileSystem final : public FileSystem {
 public:
  std::string host_path(std::string_view path) const override { return std::string(path); }
};

// Windows paths below a sandbox directory: "C:\a\b" becomes "<root>/C/a/b" (the drive
// letter in upper case), "\\server\share\a" becomes "<root>/UNC/server/share/a", and
// backslashes become slashes in every other path, so a host path stays itself.
class SimulatedWindowsFileSystem final : public FileSystem {
 public:
  explicit SimulatedWindowsFileSystem(std::string root);
  std::string host_path(std::string_view path) const override;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Whether an existing directory of this machine (not a link) is the root of a
// mounted file system.
bool is_mount_point(const std::string& host_path);

}  // namespace velmor::platform
