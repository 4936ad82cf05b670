// Cost of the download meter: one progress call plus the meter, against a naive meter
// that formats the line with snprintf and draws it on every call.
//
// A simulated 1 GiB transfer of 60 s is fed to each meter in N equal steps (the transfer
// layer calls the callback far more often than the line can change). Reported: calls per
// second, redraws, bytes written to the console, and the ratios naive / ours.
//
// Usage: meter_bench [calls]   (default 1000000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <streambuf>
#include <string>

#include "engine/core/formatting.h"
#include "engine/transfer/progress_callback.h"
#include "engine/transfer/text_progress_callback.h"

namespace {

constexpr std::int64_t FILE_SIZE = 1LL << 30;
constexpr double TRANSFER_SECONDS = 60;

// A console that throws the text away but counts what reaches it. Each flush ends a
// redraw (both meters flush once per drawn line).
class CountingConsole : public std::streambuf {
 public:
  long long bytes = 0;
  long long flushes = 0;

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) ++bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += n;
    return n;
  }
  int sync() override {
    ++flushes;
    return 0;
  }
};

// What a meter without change detection does: format the line with snprintf and draw it
// on every call, with the estimate as it is at that moment.
class NaiveMeter : public velmor::ProgressCallback {
 public:
  NaiveMeter(std::ostream& out, velmor::SecondsClock clock)
      : ProgressCallback(std::move(clock)), out_(out) {}

  void operator()(std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal,
                  std::int64_t ulnow) override {
    ProgressCallback::operator()(dltotal, dlnow, ultotal, ulnow);
    const double pct = get_percent_complete();
    const double eta = get_eta();
    char bar[17];
    int n = static_cast<int>(16 * pct / 100);
    for (int i = 0; i < n; ++i) bar[i] = '=';
    bar[n] = '\0';
    std::string eta_text;
    if (eta > 0 && eta < 86400) eta_text = " eta " + velmor::format_time_seconds_hms_spaces(eta);
    char line[256];
    int len = std::snprintf(line, sizeof line, "%-25.25s %3i%% |%-16.16s| %5sB/%5sB%s",
                            filename().c_str(), static_cast<int>(pct), bar,
                            velmor::format_bytes(get_downloaded()).c_str(),
                            velmor::format_bytes(total()).c_str(), eta_text.c_str());
    out_.write(line, len);
    out_.put('\r');
    out_.flush();
  }

 private:
  std::ostream& out_;
};

struct Result {
  double seconds;
  long long redraws;
  long long bytes;
};

template <typename Meter>
Result run(long long calls, std::ostream& out, CountingConsole* counter) {
  double now = 0;
  Meter meter(out, [&now] { return now; });
  meter.set_current_file("/nowhere/lumetra_devices_cyclone.tar");
  const auto begin = std::chrono::steady_clock::now();
  for (long long i = 1; i <= calls; ++i) {
    now = TRANSFER_SECONDS * static_cast<double>(i) / static_cast<double>(calls);
    meter(FILE_SIZE, FILE_SIZE * i / calls, 0, 0);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return {seconds, counter ? counter->flushes : -1, counter ? counter->bytes : -1};
}

struct OursMeter : velmor::TextProgressCallback {
  OursMeter(std::ostream& out, velmor::SecondsClock clock)
      : TextProgressCallback(out, "linux", std::move(clock)) {}
};

void report(const char* sink, long long calls, const Result& ours, const Result& naive) {
  std::printf("%s, %lld calls:\n", sink, calls);
  std::printf("  ours : %8.3f s  %12.0f calls/s  %.0f ns/call", ours.seconds,
              calls / ours.seconds, 1e9 * ours.seconds / calls);
  if (ours.redraws >= 0) std::printf("  %lld redraws  %lld bytes", ours.redraws, ours.bytes);
  std::printf("\n  naive: %8.3f s  %12.0f calls/s  %.0f ns/call", naive.seconds,
              calls / naive.seconds, 1e9 * naive.seconds / calls);
  if (naive.redraws >= 0)
    std::printf("  %lld redraws  %lld bytes", naive.redraws, naive.bytes);
  std::printf("\n  time naive/ours: %.2f", naive.seconds / ours.seconds);
  if (ours.redraws > 0)
    std::printf("   redraws naive/ours: %.0f   bytes naive/ours: %.0f",
                static_cast<double>(naive.redraws) / ours.redraws,
                static_cast<double>(naive.bytes) / ours.bytes);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const long long calls = argc > 1 ? std::atoll(argv[1]) : 1000000;
  if (calls <= 0) {
    std::fprintf(stderr, "usage: meter_bench [calls]\n");
    return 2;
  }

  {
    CountingConsole ours_console, naive_console;
    std::ostream ours_out(&ours_console), naive_out(&naive_console);
    Result ours = run<OursMeter>(calls, ours_out, &ours_console);
    Result naive = run<NaiveMeter>(calls, naive_out, &naive_console);
    report("console discarding in memory (formatting cost only)", calls, ours, naive);
  }
  {
    // Every flush of a redraw becomes a write system call, as on a real console.
    std::ofstream ours_out("/dev/null"), naive_out("/dev/null");
    Result ours = run<OursMeter>(calls, ours_out, nullptr);
    Result naive = run<NaiveMeter>(calls, naive_out, nullptr);
    report("console /dev/null (one write call per redraw)", calls, ours, naive);
  }
  return 0;
}
