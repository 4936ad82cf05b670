#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/monitor/progress_state.h"

namespace velmor {

// The previous-line memory of one installer command's watch: the last line of
// its log is interpreted (as an installer line) only when it differs from the
// line interpreted before. An empty line (a missing or empty log) counts as
// unchanged. One watching thread uses an object.
class LineWatch {
 public:
  struct Step {
    bool interpreted = false;  // the line was new and interpreted
    bool ends = false;         // the interpretation ends the watch
  };

  LineWatch(ProgressState& progress, std::string platform);

  Step offer(const std::string& line);

 private:
  ProgressState& progress_;
  std::string platform_;
  std::string previous_;
};

// Whether the Windows installer watch follows the installer's own lines or
// shows only the extraction estimate (option `no_nsis_progress`).
enum class NsisProgress { installer_lines, estimate_only };

// The rules of one poll of a Windows product installer, apart from running it:
// the early phase shows the extraction estimate, later the installer's lines.
class WindowsInstallerPoll {
 public:
  // Below this estimate the bar follows the extraction estimate.
  static constexpr int ESTIMATE_LIMIT = 15;
  // With the estimate alone, the watch ends once it reaches this.
  static constexpr int ESTIMATE_END = 99;

  struct Outcome {
    bool ends = false;        // the watch ends after this poll
    bool hook_point = false;  // the test hook is reached (raise when it is armed)
  };

  WindowsInstallerPoll(ProgressState& progress, NsisProgress mode);

  // One poll: `estimate` is the monitor's estimate for this poll, `read_line`
  // reads the product log's last line, `wait` is the wait between polls.
  Outcome poll(std::optional<int> estimate, const std::function<std::string()>& read_line,
               const std::function<void()>& wait);

 private:
  ProgressState& progress_;
  NsisProgress mode_;
  LineWatch lines_;
};

}  // namespace velmor
