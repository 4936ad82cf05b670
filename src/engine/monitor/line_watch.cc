/*
 * Decides which polled lines reach ProgressState. LineWatch filters out repeats, and
 * WindowsInstallerPoll puts an extraction estimate in front of it, or uses the estimate alone.
 */
#include "engine/monitor/line_watch.h"

namespace velmor {

LineWatch::LineWatch(ProgressState& progress, std::string platform)
    : progress_(progress), platform_(std::move(platform)) {}

LineWatch::Step LineWatch::offer(const std::string& line) {
  // Only the line before is remembered: A, A, B, A is interpreted three times, while an empty line
  // between two A leaves the second a repeat.
  if (line.empty() || line == previous_) return {};
  previous_ = line;
  return {true, progress_.update_install_progress(line, platform_)};
}

WindowsInstallerPoll::WindowsInstallerPoll(ProgressState& progress, NsisProgress mode)
    : progress_(progress), mode_(mode), lines_(progress, "windows") {}

WindowsInstallerPoll::Outcome WindowsInstallerPoll::poll(std::optional<int> estimate,
                                                         const std::function<std::string()>& read_line,
                                                         const std::function<void()>& wait) {
  if (mode_ == NsisProgress::estimate_only) {
    if (estimate) progress_.set_progress_percentage(*estimate);
    wait();
    if (estimate && *estimate >= ESTIMATE_END) return {true, false};
    return {false, true};
  }
  // An estimate of 14 moves the bar and 15 does not; the log line is read in both cases.
  if (estimate && *estimate < ESTIMATE_LIMIT) progress_.set_progress_percentage(*estimate);
  const std::string line = read_line();
  wait();
  const LineWatch::Step step = lines_.offer(line);
  if (step.ends) return {true, false};
  return {false, step.interpreted};
}

}  // namespace velmor
