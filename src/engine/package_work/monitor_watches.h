#pragma once

#include <chrono>
#include <memory>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/package_work/command_watches.h"
#include "engine/package_work/work_events.h"
#include "engine/platform/context.h"

namespace velmor {

class WebInstaller;

// The command watches of a real run: every command is started and followed
// through the monitoring of the work pages, every wait goes through
// `context.sleep`, and percentages and status texts go to `events`. Downloads
// need the run's web installer (`web`, none in a local run). Everything passed
// must outlive the watches.
std::unique_ptr<CommandWatches> make_monitor_watches(
    Options& options, ConsoleLogger& logger, WorkEvents& events, const platform::Context& context,
    WebInstaller* web, std::chrono::milliseconds poll_interval = std::chrono::seconds(1));

}  // namespace velmor
