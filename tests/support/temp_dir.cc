/*
 * Gives a test its own directory and helpers to write, read and lock files. The destructor asks
 * GoogleTest how the running test stands, so a TempDir has to end inside its test for a failure to
 * keep the files.
 */
#include "support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace velmor::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // A fresh name that nothing else holds: create_directory fails on an existing one.
  std::random_device random;
  // The loop stops at the first name that could be created; after 100 taken names the path is
  // still empty and the constructor throws.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / ("velmor-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot create a test directory");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in this buffer, so `pattern` holds the
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // Outside a running test this is null, and the directory is then removed.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result()->Failed()) {
    std::cerr << "Keeping the test directory " << path_ << '\n';
    return;
  }
  // The overloads that take an error code do not throw for file system errors, which matters in a
  // destructor.
  std::error_code ec;
  // Entries made read-only by a test must not make the clean-up fail.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // A directory gets its rights back before increment() opens it; the other way round, an
  // unreadable directory could not be entered.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // permissions() follows links, so a link is skipped to leave its target, perhaps outside the
    // directory, unchanged.
    if (!it->is_symlink())
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& content) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool set_immutable(const std::filesystem::path& path, bool on) {
#ifdef _WIN32
  (void)path;
  (void)on;
  return false;  // no such flag on Windows
#else
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that setting or clearing one bit keeps the others.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
#endif
}

}  // namespace velmor::testing
