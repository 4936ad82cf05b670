#pragma once

#include <map>
#include <string>

#include "engine/platform/context.h"
#include "engine/platform/file_system.h"

namespace velmor::testing {

// An environment holding exactly these variables.
Environment environment_of(std::map<std::string, std::string> variables);

// The machine's context with exactly these environment variables.
platform::Context context_with_environment(std::map<std::string, std::string> variables);

// Every path, in Linux or Windows form, below a sandbox directory: "/tmp" becomes
// "<root>/tmp" and "C:\a" becomes "<root>/C:/a" ("<root>/C/a" in the Windows build), so a
// test decides which directories exist.
class SandboxFileSystem final : public platform::FileSystem {
 public:
  explicit SandboxFileSystem(std::string root) : root_(std::move(root)) {}
  std::string host_path(std::string_view path) const override;

 private:
  std::string root_;
};

// The file system of a simulated Windows machine in a test whose own directory is
// `own_dir`: a path below that directory is the test's own file and stays where it is
// (on a Windows host it is a drive path too); every other drive or UNC path lies in
// the sandbox "<own_dir>/drives" (see platform::SimulatedWindowsFileSystem).
class TestDrivesFileSystem final : public platform::FileSystem {
 public:
  explicit TestDrivesFileSystem(const std::string& own_dir);
  std::string host_path(std::string_view path) const override;

 private:
  std::string own_dir_;  // with slashes, without a trailing one
  platform::SimulatedWindowsFileSystem drives_;
};

}  // namespace velmor::testing
