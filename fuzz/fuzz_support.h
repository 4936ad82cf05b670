#pragma once

// Helpers shared by the fuzz targets: splitting the input into texts, a scratch
// directory for readers that take files, and a check that stops the run with a
// message when a property fails (libFuzzer then keeps the input as a crash).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::fuzz {

// Stops the run: the input broke a contract.
[[noreturn]] inline void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: property violated: %s\n", file, line, what.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition, what)                                            \
  do {                                                                         \
    if (!(condition)) ::velmor::fuzz::fail(__FILE__, __LINE__, (what));        \
  } while (0)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte: the way a process receives its arguments.
inline std::vector<std::string> split_on_nul(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\0', start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Takes the first byte of the input as a choice of mode; 0 for an empty input.
inline std::uint8_t take_byte(std::string_view& text) {
  if (text.empty()) return 0;
  const auto b = static_cast<std::uint8_t>(text.front());
  text.remove_prefix(1);
  return b;
}

// A fresh directory for the whole run, removed when the process ends normally.
// It lies in memory (/dev/shm) where there is such a file system: targets write
// a file per input, and on a disk that write costs more than the reader itself.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "velmor-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Replaces the file's content; returns its path.
  std::string write(const std::string& name, std::string_view content) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      std::perror("writing a scratch file");
      std::abort();
    }
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// The two platform words every platform-dependent rule must handle.
inline constexpr const char* kPlatforms[] = {"linux", "windows"};

}  // namespace velmor::fuzz
