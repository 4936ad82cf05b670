// tail against a plain reference that splits the whole file into lines: the
// first two input bytes are the number of lines wanted and the lines to leave
// out at the end (none when the second is 255), the rest is the file.

#include <optional>
#include <string>
#include <vector>

#include "engine/files/tail.h"
#include "fuzz_support.h"

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

// Every line of the text: breaks are "\n", "\r\n" and "\r"; an empty piece after
// the last break is no line.
std::vector<std::string> all_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      current += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::size_t n = velmor::fuzz::take_byte(input);
  const std::uint8_t offset_byte = velmor::fuzz::take_byte(input);
  const std::optional<std::size_t> offset =
      offset_byte == 255 ? std::nullopt : std::optional<std::size_t>(offset_byte);
  const std::string path = scratch().write("log.txt", input);

  const velmor::TailResult got = velmor::tail(path, n, offset);

  const std::vector<std::string> lines = all_lines(input);
  const std::size_t skipped = offset.value_or(0);
  const std::size_t wanted = n + skipped;
  const std::size_t first = lines.size() > wanted ? lines.size() - wanted : 0;
  const std::size_t last = lines.size() > skipped ? lines.size() - skipped : 0;
  const std::vector<std::string> expected(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, last)),
                                          lines.begin() + static_cast<std::ptrdiff_t>(last));
  FUZZ_CHECK(got.lines == expected, "tail gave other lines than the reference");
  FUZZ_CHECK(got.more == (lines.size() > wanted), "tail's 'more' differs from the reference");
  return 0;
}
