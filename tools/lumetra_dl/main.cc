// lumetra_dl: the external downloader tool. Fetches, downloads (with resume and
// MD5 check) and posts over HTTP, optionally through a proxy, and reports through
// output lines that the installer follows. See --help.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "arguments.h"
#include "commands.h"
#include "engine/platform/download_file.h"
#include "engine/platform/stop_signals.h"

namespace {

std::atomic<velmor::CurlTransfer*> running_transfer{nullptr};

}  // namespace

int main(int argc, char** argv) {
  using namespace velmor::lumetra_dl;
#ifdef SIGPIPE
  ::signal(SIGPIPE, SIG_IGN);  // a reader that went away is an ordinary write error
#endif
  // Ctrl+C, TERM and HUP (on Windows Ctrl+C, Ctrl+Break and a closed console) end
  // the transfer, which then reports DOWNLOAD_ABORT.
  velmor::platform::watch_stop_signals([](int) {
    if (velmor::CurlTransfer* transfer = running_transfer.load()) transfer->cancel();
  });
  // Beyond a file-size limit a write fails and is reported (6002), instead of the
  // signal killing the tool without a line.
  velmor::platform::ignore_file_size_signal();

  std::string error;
  auto args = parse_arguments(argc, argv, error);
  if (!args) {
    std::fprintf(stderr, "lumetra_dl: %s\n", error.c_str());
    return kExitUsage;
  }
  if (args->form == Form::help) {
    std::fputs(help_text().c_str(), stdout);
    return kExitSuccess;
  }

  // The first use of libcurl, which loads it: a library that cannot be loaded is
  // reported as any failed transfer is.
  std::optional<velmor::CurlTransfer> made;
  try {
    made.emplace();
  } catch (const velmor::CurlError& e) {
    return report_transfer_error(e);
  }
  velmor::CurlTransfer& transfer = *made;
  if (const char* window = std::getenv("LUMETRA_DL_STALL_SECONDS"); window != nullptr && *window != '\0') {
    char* end = nullptr;
    const long seconds = std::strtol(window, &end, 10);
    if (*end != '\0' || seconds < 1 || seconds > 86400) {
      std::fprintf(stderr, "lumetra_dl: LUMETRA_DL_STALL_SECONDS must be a whole number of seconds from 1\n");
      return kExitUsage;
    }
    velmor::TransferTimeouts timeouts;
    timeouts.low_speed_time = std::chrono::seconds(seconds);
    transfer.set_timeouts(timeouts);
  }
  if (!configure_proxy(*args, transfer, error)) {
    std::fprintf(stderr, "lumetra_dl: %s\n", error.c_str());
    return kExitUsage;
  }
  running_transfer = &transfer;
  if (velmor::platform::stop_requested()) transfer.cancel();  // stopped before the transfer began

  int status = kExitFailure;
  switch (args->form) {
    case Form::query: status = run_query(*args, transfer); break;
    case Form::download: status = run_download(*args, transfer); break;
    case Form::post: status = run_post(*args, transfer); break;
    case Form::help: break;
  }
  running_transfer = nullptr;
  return status;
}
