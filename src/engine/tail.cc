/*
 * Returns the last lines of a file, optionally leaving out some at the very end, without reading a
 * large file whole. It guesses how many bytes the wanted lines take, reads that much from the end,
 * and extends the chunk backwards until enough line breaks are counted or the start is reached.
 * The size is measured once, so text appended meanwhile is not seen. A file that cannot be opened
 * or read gives a default result.
 */
#include "engine/tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace velmor {
namespace {

// For 10 wanted lines the first reach is 740 bytes from the end; if that is too little, the next
// is about 962.
constexpr double INITIAL_LINE_LENGTH_GUESS = 74.0;
constexpr double GUESS_GROWTH = 1.3;

// Closes the descriptor on every way out of tail. Copying is ruled out because two owners would
// close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_exactly(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that the file ended early, for instance because it was shortened after it was
    // measured.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Line breaks in `text`; `next` is the character that follows it in the file
// (0 at the end), so that a "\r\n" split between two chunks counts once.
std::size_t count_line_breaks(std::string_view text, char next) {
  std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(
                                         p, '\r', text.data() + text.size() - p))) != nullptr;
       ++p) {
    // "a\r\nb\rc" holds two breaks: the first '\r' is left to the '\n' after it, the second counts
    // itself.
    const char following = p + 1 < text.data() + text.size() ? p[1] : next;
    if (following != '\n') ++count;
  }
  return count;
}

// The pieces point into the text, which must outlive them. A final break adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

TailResult tail(const std::string& path, std::size_t n, std::optional<std::size_t> offset) {
  TailResult result;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return result;
  struct stat info {};
  if (fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return result;

  const std::size_t skipped = offset.value_or(0);
  // The sum stops at the largest value instead of wrapping to a small one.
  const std::size_t wanted =
      n > std::numeric_limits<std::size_t>::max() - skipped ? std::numeric_limits<std::size_t>::max()
                                                            : n + skipped;
  const auto size = static_cast<std::uint64_t>(info.st_size);

  // `chunk` always holds the file from `start` to the end (as it was measured).
  std::string chunk;
  std::uint64_t start = size;
  std::size_t breaks = 0;
  double guess = INITIAL_LINE_LENGTH_GUESS;
  while (true) {
    const double span = guess * static_cast<double>(wanted);
    const std::uint64_t new_start =
        span >= static_cast<double>(size) ? 0 : size - static_cast<std::uint64_t>(span);
    if (new_start < start) {
      std::string earlier(static_cast<std::size_t>(start - new_start), '\0');
      if (!read_exactly(file.get(), earlier.data(), earlier.size(), static_cast<off_t>(new_start)))
        return TailResult{};
      // The first byte already held is what follows the new part, so a "\r\n" cut between the two
      // reads is counted once.
      breaks += count_line_breaks(earlier, chunk.empty() ? '\0' : chunk.front());
      earlier += chunk;
      chunk.swap(earlier);
      start = new_start;
    }
    const bool ends_inside_line = !chunk.empty() && chunk.back() != '\n' && chunk.back() != '\r';
    std::size_t line_count = breaks + (ends_inside_line ? 1 : 0);
    // A chunk that begins inside the file begins inside a line, or just after a
    // break: either way its first piece is no whole line and is not counted.
    if (start > 0 && line_count > 0) --line_count;
    if (line_count >= wanted || start == 0) break;
    guess *= GUESS_GROWTH;
  }

  std::vector<std::string_view> lines = split_lines(chunk);
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  // With 10 lines, n = 3 and offset = 2, wanted is 5, so first is 5 and last is 8: the lines with
  // indexes 5 to 7 are returned.
  const std::size_t first = lines.size() > wanted ? lines.size() - wanted : 0;
  const std::size_t last = lines.size() > skipped ? lines.size() - skipped : 0;
  for (std::size_t i = first; i < last; ++i) result.lines.emplace_back(lines[i]);
  result.more = lines.size() > wanted || start != 0;
  return result;
}

}  // namespace velmor
