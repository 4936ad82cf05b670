// The watch of the downloader tool's output lines. The first input byte gives the
// number of files of the package (0 to 7) and the mode: bit 3 clear, the rest is
// the tool's output, cut into lines as the watch cuts the log; bit 3 set, each
// further byte is an event of a well-formed run (a percentage of the current file,
// or its completion), rendered as the tool's lines, with the package's real
// progress known. Properties: every percentage shown lies in 0..100 and the first
// after a reset is 0; the shown percentage falls only on a percentage line of a
// file that fell back, and then to the package's progress; a line ends the watch
// exactly when it begins with a failure or completion word, a failure has a
// reason, and only "DOWNLOAD_FAILED: 4..." repeats; in a well-formed run the shown
// percentage never stands above the real progress and ends at 100.

#include <string>
#include <vector>

#include "engine/monitor/progress_sink.h"
#include "engine/monitor/progress_state.h"
#include "fuzz_support.h"

namespace {

struct Watch {
  std::vector<int> shown;
  velmor::CallbackSink sink{[this](int value) { shown.push_back(value); }};
  velmor::ProgressState progress{&sink};
};

bool begins(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

void check_outcome(std::string_view line, const velmor::DownloadLineOutcome& outcome) {
  const bool failure = begins(line, "DOWNLOAD_CORRUPTED") || begins(line, "DOWNLOAD_ABORT") ||
                       begins(line, "DOWNLOAD_HTTPS_UNSUPPORTED") || begins(line, "DOWNLOAD_FAILED");
  const bool done = !failure && begins(line, "CHECKSUM_COMPLETE");
  FUZZ_CHECK((outcome.step == velmor::WatchStep::failed) == failure, "a line's failure was misread: " + std::string(line));
  FUZZ_CHECK((outcome.step == velmor::WatchStep::file_done) == done, "a line's completion was misread: " + std::string(line));
  FUZZ_CHECK(!failure || !outcome.error.empty(), "a failure without a reason: " + std::string(line));
  FUZZ_CHECK(!outcome.repeat || begins(line, "DOWNLOAD_FAILED: 4"), "a failure repeats that must not: " + std::string(line));
}

// Feeds one line; checks what it showed. Returns the last shown value.
int feed(Watch& watch, std::string_view line) {
  const std::size_t before = watch.shown.size();
  const int last = watch.progress.current_progress();
  const velmor::DownloadLineOutcome outcome = watch.progress.update_download_progress(line);
  check_outcome(line, outcome);
  int previous = last;
  for (std::size_t i = before; i < watch.shown.size(); ++i) {
    const int value = watch.shown[i];
    FUZZ_CHECK(value >= 0 && value <= 100, "a percentage outside 0..100 was shown: " + std::to_string(value));
    if (value < previous)
      FUZZ_CHECK(begins(line, "DOWNLOAD_PERCENTAGE"), "the shown percentage fell on: " + std::string(line));
    previous = value;
  }
  FUZZ_CHECK(watch.progress.current_progress() == previous, "current_progress is not the last value shown");
  return previous;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  const int files = mode & 7;
  Watch watch;
  watch.progress.reset(files);
  FUZZ_CHECK(!watch.shown.empty() && watch.shown.front() == 0, "a reset did not show 0");

  if ((mode & 8) == 0) {
    std::size_t start = 0;
    while (start < input.size()) {
      std::size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      std::string_view line = input.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      feed(watch, line);
      start = end + 1;
    }
    return 0;
  }

  if (files == 0) return 0;
  int done = 0;        // files complete
  int percentage = 0;  // of the current file
  for (const char c : input) {
    const auto event = static_cast<std::uint8_t>(c);
    if (done == files) break;
    if (event >= 202) {
      feed(watch, "DOWNLOAD_COMPLETE");
      ++done;
      percentage = 0;
    } else {
      percentage = event % 101;
      const std::string text = (event & 1) != 0 ? "DOWNLOAD_PERCENTAGE: " : "DOWNLOAD_PERCENTAGE :";
      feed(watch, text + std::to_string(percentage));
    }
    const int real = (100 * done + percentage) / files;
    FUZZ_CHECK(watch.progress.current_progress() <= real,
               "shown " + std::to_string(watch.progress.current_progress()) + " above the real " + std::to_string(real));
  }
  if (done == files) FUZZ_CHECK(watch.progress.current_progress() == 100, "a finished package does not show 100");
  return 0;
}
