// The progress of a product installer as its log grows. The input is the log,
// appended in pieces: each piece begins with a length byte (1 to 64 bytes of log
// follow). The first input byte gives the package's command count (0 to 7) and
// the platform word (bit 3). After each piece the incremental reader is polled
// and its answer (last line and count of exact "INSTALL_COMPLETE" lines) must
// equal reading the whole file; the new last lines are interpreted as a watch
// does. Properties: percentages shown lie in 0..100, never fall, start at 0;
// with command count 0 nothing but 0 is shown; a line ends the Windows watch
// only when it begins "INSTALL_COMPLETE" or every command has completed.

#include <string>
#include <vector>

#include "engine/monitor/line_watch.h"
#include "engine/monitor/log_readers.h"
#include "engine/monitor/progress_sink.h"
#include "engine/monitor/progress_state.h"
#include "fuzz_support.h"

namespace {

struct WholeRead {
  std::string last;
  std::size_t markers = 0;
};

WholeRead read_whole(std::string_view text) {
  WholeRead result;
  std::size_t start = 0;
  std::string_view last;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "INSTALL_COMPLETE") ++result.markers;
    last = line;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  result.last = std::string(last.substr(0, velmor::LogTail::MAX_KEPT_LINE));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velmor::fuzz::ScratchDir scratch;
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  const int cmd_count = mode & 7;
  const std::string platform = velmor::fuzz::kPlatforms[(mode >> 3) & 1];

  std::vector<int> shown;
  velmor::CallbackSink sink([&](int value) { shown.push_back(value); });
  velmor::ProgressState progress(&sink);
  progress.reset(cmd_count);
  FUZZ_CHECK(shown.size() == 1 && shown[0] == 0, "a reset did not show 0");
  velmor::LineWatch watch(progress, platform);

  const std::string path = scratch.write("log", "");
  velmor::LogTail tail(path);
  std::string content;
  while (!input.empty()) {
    const std::size_t length = std::min<std::size_t>(velmor::fuzz::take_byte(input) % 64 + 1, input.size());
    const std::string_view piece = input.substr(0, length);
    input.remove_prefix(length);
    content.append(piece);
    scratch.write("log", content);  // same file, rewritten with its old content first: a growing log
    // On Windows the watch counts completions itself; on Linux the reader counts them.
    const std::string line =
        platform == "windows" ? std::string(tail.poll()) : velmor::get_linux_exe_progress(tail, progress);
    const WholeRead whole = read_whole(content);
    FUZZ_CHECK(line == whole.last, "the incremental last line differs from the whole file's");
    FUZZ_CHECK(tail.install_complete_lines() == whole.markers, "the count of completion lines differs");

    const int before = progress.current_progress();
    const int accumulated = progress.total_percentage_x_cmd_count();
    const velmor::LineWatch::Step step = watch.offer(line);
    if (step.ends && platform == "windows")
      FUZZ_CHECK(line.starts_with("INSTALL_COMPLETE") || (cmd_count > 0 && accumulated == 100 * cmd_count),
                 "a line ended the watch without a reason: " + line);
    FUZZ_CHECK(progress.current_progress() >= before, "the percentage fell");
    if (step.ends) break;
  }
  for (const int value : shown) FUZZ_CHECK(value >= 0 && value <= 100, "a percentage outside 0..100");
  if (cmd_count == 0) FUZZ_CHECK(shown.size() == 1, "a package without counted commands showed a percentage");
  return 0;
}
