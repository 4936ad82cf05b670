/*
 * Derives a stage text and a rough percentage from repeated looks at a directory. Each
 * get_status_text call lists the archives afresh and compares their number with the largest seen
 * so far: a rise means unpacking, a level count means waiting for the product's log, a fall means
 * archives are being used up. get_estimated_progress looks at no files; it moves with the number
 * of calls and the flags that get_status_text sets, so the two have to be polled together.
 */
#include "engine/monitor/nzip_status_monitor.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/product_locations.h"
#include "engine/platform/local_time.h"

namespace velmor {

namespace {

constexpr const char* TIME_FORMAT = "%m-%d-%Y %H:%M:%S";
// The file the product installer creates in its installation directory.
constexpr const char* PRODUCT_LOG = "log";

// The archives lying directly in `dir`, by path; none when it cannot be listed.
std::vector<std::string> list_archives(const std::optional<std::string>& dir) {
  std::vector<std::string> found;
  if (!dir || dir->empty()) return found;
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test keeps the subtraction from wrapping around for names shorter than the
    // extension.
    if (name.size() < NzipStatusMonitor::ZIP_EXT.size() ||
        name.compare(name.size() - NzipStatusMonitor::ZIP_EXT.size(),
                     NzipStatusMonitor::ZIP_EXT.size(), NzipStatusMonitor::ZIP_EXT) != 0)
      continue;
    // With its own error code, an archive that vanishes between the listing and this look is
    // skipped without ending the loop.
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) found.push_back(it->path().string());
  }
  // get_status_text searches the list with binary_search, which needs it sorted.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

NzipStatusMonitor::NzipStatusMonitor(const Options& options, std::string package_name,
                                     std::string prod, ConsoleLogger& logger, LogFile* log_handle,
                                     Clock now)
    : options(options),
      package_name(std::move(package_name)),
      prod(std::move(prod)),
      logger(logger),
      log_handle(log_handle),
      now_(now ? std::move(now) : Clock([] { return platform::local_time_text(TIME_FORMAT); })) {}

std::string NzipStatusMonitor::stage(std::string_view text) const {
  return format_message_text(text, {package_name});
}

void NzipStatusMonitor::write(const std::string& line) {
  logger.info(line, Header::no, log_handle);
}

std::string NzipStatusMonitor::get_status_text() {
  const std::vector<std::string> zips = list_archives(options.target_dir);
  const std::string time = now_();

  if (!zips_appeared) {
    write(format_message_text("[%s] Extracting zips for %s", {time, package_name}));
    zips_appeared = true;
    max_zips = zips.size();
    return stage(STARTING);
  }
  if (zips.size() > max_zips) {
    max_zips = zips.size();
    zip_sizes.clear();
    for (const std::string& zip : zips) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(zip, ec);
      // On an error file_size returns the largest value of its type, which would be logged as a
      // huge size.
      zip_sizes[zip] = ec ? 0 : size;
    }
    return stage(EXTRACTING);
  }
  // Tested before the empty case, so a directory that has not held an archive yet does not count
  // as finishing.
  if (zips.size() == max_zips) {
    if (!installing) {
      const std::string dir = get_install_dir(options, prod);
      std::error_code ec;
      if (!dir.empty() &&
          std::filesystem::exists(std::filesystem::path(dir) / PRODUCT_LOG, ec)) {
        installing = true;
        for (const auto& [zip, size] : zip_sizes)
          write(format_message_text("[%s] %s: %s", {time, zip, format_bytes(size)}));
        write(format_message_text("[%s] Installing zips for %s", {time, package_name}));
      }
    }
    return stage(installing ? INSTALLING : EXTRACTING);
  }
  if (zips.empty()) {
    zips_done = true;
    return stage(FINISHING);
  }
  // Fewer archives than at the most: report the first one that has gone.
  for (auto it = zip_sizes.begin(); it != zip_sizes.end(); ++it) {
    if (std::binary_search(zips.begin(), zips.end(), it->first)) continue;
    // With 5 archives at the most and 3 left this logs [2/5]; if both went between two polls, the
    // next poll logs the second one, again as [2/5].
    write(format_message_text("[%s] %s done [%s/%s]",
                              {time, it->first, std::to_string(max_zips - zips.size()),
                               std::to_string(max_zips)}));
    // Erasing invalidates the iterator, so the loop has to stop here.
    zip_sizes.erase(it);
    break;
  }
  return stage(INSTALLING);
}

std::optional<int> NzipStatusMonitor::get_estimated_progress(bool fakeall) {
  if (!installing) {
    est_progress += 0.1;
    return static_cast<int>(std::trunc(est_progress));
  }
  if (!fakeall) return std::nullopt;
  // Lifts a lower estimate to 90; the step below makes it 90.06, returned as 90. From 95 on, one
  // percent takes about 50 calls instead of 17.
  if (zips_done && std::trunc(est_progress) < 90) est_progress = 90.0;
  est_progress += est_progress >= 95 ? 0.02 : 0.06;
  return static_cast<int>(std::trunc(est_progress));
}

}  // namespace velmor
