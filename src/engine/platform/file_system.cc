/*
 * Maps Windows paths onto a sandbox directory by rewriting the text alone; the disk is not
 * consulted.
 */
#include "engine/platform/file_system.h"

#include <algorithm>

namespace velmor::platform {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

SimulatedWindowsFileSystem::SimulatedWindowsFileSystem(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string SimulatedWindowsFileSystem::host_path(std::string_view path) const {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.size() >= 2 && is_letter(slashed[0]) && slashed[1] == ':') {
    // Upper case makes "c:\a" and "C:\a" the same host path.
    const char drive = static_cast<char>(slashed[0] >= 'a' ? slashed[0] - 'a' + 'A' : slashed[0]);
    std::string rest = slashed.substr(2);
    // "C:a" has no slash after the drive and is taken from the drive's root, as "<root>/C/a".
    if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
    return root_ + "/" + drive + rest;
  }
  if (slashed.starts_with("//")) return root_ + "/UNC/" + slashed.substr(2);
  return slashed;
}

}  // namespace velmor::platform
