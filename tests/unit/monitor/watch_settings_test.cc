#include "engine/monitor/watch_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace velmor {
namespace {

using std::chrono::milliseconds;

struct RecordedWaits {
  platform::Context context = platform::native_context();
  std::atomic<bool> cancel{false};
  std::vector<milliseconds> slices;
  WatchSettings settings;

  // The waits are recorded, not waited; the cancel comes during slice `cancel_at` (from 1).
  explicit RecordedWaits(std::size_t cancel_at = 0) {
    context.sleep = [this, cancel_at](milliseconds slice) {
      slices.push_back(slice);
      if (slices.size() == cancel_at) cancel = true;
    };
    settings.context = &context;
    settings.cancel = &cancel;
  }
};

TEST(WatchSettingsWait, WaitsTheWholeTimeInShortSlicesWithoutACancel) {
  RecordedWaits waits;
  EXPECT_FALSE(waits.settings.wait(milliseconds(250)));
  EXPECT_EQ(waits.slices, (std::vector<milliseconds>{milliseconds(100), milliseconds(100), milliseconds(50)}));
}

TEST(WatchSettingsWait, ACancelEndsTheWaitAfterTheSliceItCameIn) {
  // The pause before a fifth repeat of a download: 25 seconds, cancelled in its third slice.
  RecordedWaits waits(3);
  EXPECT_TRUE(waits.settings.wait(std::chrono::seconds(25)));
  EXPECT_EQ(waits.slices.size(), 3u);
}

TEST(WatchSettingsWait, ACancelledWatchDoesNotWaitAtAll) {
  RecordedWaits waits;
  waits.cancel = true;
  EXPECT_TRUE(waits.settings.wait(milliseconds(1000)));
  EXPECT_TRUE(waits.slices.empty());
}

TEST(WatchSettingsWait, AWatchWithoutCancelFlagWaitsItOut) {
  RecordedWaits waits;
  waits.settings.cancel = nullptr;
  EXPECT_FALSE(waits.settings.wait(milliseconds(300)));
  EXPECT_EQ(waits.slices.size(), 3u);
}

}  // namespace
}  // namespace velmor
