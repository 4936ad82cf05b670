/*
 * Polls a log tail again and again and compares the result with a fresh read of the whole file, so
 * a mistake in what the tail remembers between polls shows as a difference. One LogTail object
 * lives on while its file grows, shrinks, is rewritten, replaced and deleted. The later tests
 * cover the readers that return a log's last line; those for Linux installers and device archives
 * also move a ProgressState by the completion lines found.
 */
#include "engine/monitor/log_readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/monitor/progress_state.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using testing::TempDir;
using testing::read_file;

// What reading the whole file gives: its last line (a final line break ends the
// last line, it does not start an empty one; "\r" before "\n" belongs to the
// break) and its lines that are exactly "INSTALL_COMPLETE".
struct WholeRead {
  std::string last;
  std::size_t markers = 0;
};

// Splits at each "\n" and takes what follows the last one as a line only when it is not empty. One
// "\r" is also taken off a last line that has no "\n" yet: "INSTALL_PERCENTAGE:50\r" already ends
// in 50, and adding the "\n" later must not change the result.
WholeRead read_whole(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  WholeRead result;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "INSTALL_COMPLETE") ++result.markers;
  }
  if (!lines.empty()) result.last = lines.back();
  return result;
}

void append(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

void expect_same_as_whole_read(LogTail& tail, const std::filesystem::path& path, const std::string& step) {
  const WholeRead whole = read_whole(path);
  EXPECT_EQ(tail.poll(), whole.last) << step;
  EXPECT_EQ(tail.install_complete_lines(), whole.markers) << step;
}

TEST(LogTail, FollowsGrowthLineBreaksSplitAcrossPollsTruncationAndReplacement) {
  TempDir dir;
  const auto path = dir / "log";
  LogTail tail(path.string());
  EXPECT_EQ(tail.poll(), "") << "a missing file reads as empty";
  const struct {
    const char* step;
    std::function<void()> change;
  } steps[] = {
      {"created empty", [&] { append(path, ""); }},
      {"an unfinished line", [&] { append(path, "INSTALL_PERC"); }},
      {"the line goes on", [&] { append(path, "ENTAGE:5"); }},
      {"and ends, half of a CRLF", [&] { append(path, "0\r"); }},
      {"the rest of the CRLF", [&] { append(path, "\n"); }},
      {"a completion line without its break", [&] { append(path, "INSTALL_COMPLETE"); }},
      {"its break", [&] { append(path, "\r\n"); }},
      {"several lines at once", [&] { append(path, "a\nINSTALL_COMPLETE\nb\n\n"); }},
      {"an empty last line", [&] { append(path, "\n"); }},
      {"nothing new", [] {}},
      {"cut short", [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "x\n"; }},
      {"rewritten from the start, as long as before",
       [&] {
         // These 17 + 200 + 1 = 218 bytes replace 2, so the size does not tell that the beginning
         // is new. Reading on from offset 2 would meet "STALL_COMPLETE" and count no completion
         // line where the whole file has one.
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "INSTALL_COMPLETE\n" << std::string(200, 'y') << "\n";
       }},
      {"replaced by another file",
       [&] {
         // 434 bytes take the place of 218 under the same path. Reading on from offset 218 would
         // give a last line of 216 "z" instead of 400, and a count of 1 instead of 2.
         std::ofstream(dir / "new", std::ios::binary) << "INSTALL_COMPLETE\nINSTALL_COMPLETE\n" << std::string(400, 'z');
         std::filesystem::rename(dir / "new", path);
       }},
      {"deleted", [&] { std::filesystem::remove(path); }},
      {"there again", [&] { append(path, "INSTALL_PERCENTAGE:3\n"); }},
  };
  for (const auto& s : steps) {
    s.change();
    if (std::filesystem::exists(path)) {
      expect_same_as_whole_read(tail, path, s.step);
    } else {
      EXPECT_EQ(tail.poll(), "") << s.step;
      // The count falls from 2 to 0 together with the file, so it cannot be a total over the
      // tail's lifetime.
      EXPECT_EQ(tail.install_complete_lines(), 0u) << s.step;
    }
  }
}

TEST(LogTail, RandomAppendsReadLikeTheWholeFile) {
  TempDir dir;
  const auto path = dir / "log";
  // A fixed seed, used with plain remainders and no library distribution, gives the same appends
  // in each run, so a failing round can be repeated.
  std::mt19937 random(18);
  const std::vector<std::string> pieces = {"INSTALL_COMPLETE", "INSTALL_", "COMPLETE", "\n", "\r\n", "\r",
                                           "INSTALL_PERCENTAGE:42", "text ", std::string(300, 'l')};
  LogTail tail(path.string());
  for (int round = 0; round < 400; ++round) {
    std::string chunk;
    // n starts at 0 to 5 and runs down to 0, which makes one to six pieces. Neighbouring pieces
    // may join into one line, as "INSTALL_" and "COMPLETE" do, also across two rounds.
    for (int n = random() % 6; n >= 0; --n) chunk += pieces[random() % pieces.size()];
    append(path, chunk);
    if (random() % 3 == 0) expect_same_as_whole_read(tail, path, "round " + std::to_string(round));
  }
  expect_same_as_whole_read(tail, path, "end");
}

TEST(LogTail, KeepsOnlyTheBeginningOfAnOverlongLine) {
  TempDir dir;
  const auto path = dir / "log";
  LogTail tail(path.string());
  // This is 20 characters more than are kept, so exactly the last 20 "x" must be missing. Only
  // 1000 are there at the first poll, so the kept text has to grow over two polls.
  const std::string longest = "INSTALL_PERCENTAGE:7" + std::string(LogTail::MAX_KEPT_LINE, 'x');
  append(path, longest.substr(0, 1000));
  tail.poll();
  append(path, longest.substr(1000));
  EXPECT_EQ(tail.poll(), longest.substr(0, LogTail::MAX_KEPT_LINE));
  append(path, "\nINSTALL_COMPLETE" + std::string(LogTail::MAX_KEPT_LINE, ' '));
  EXPECT_EQ(tail.install_complete_lines(), 0u);
  tail.poll();
  EXPECT_EQ(tail.install_complete_lines(), 0u) << "a cut line is never an exact completion line";
}

TEST(LogReaders, LinuxAndDeviceArchiveReadersMoveTheProgressState) {
  TempDir dir;
  const auto path = dir / "log";
  ProgressState state;
  state.reset(2);
  LogTail linux_log(path.string());
  // Two lines match exactly, 2 x 100 = 200. The last one has a trailing space: it is not counted,
  // but it is returned with its space.
  append(path, "INSTALL_COMPLETE\nUnpacking b\nINSTALL_COMPLETE\nINSTALL_COMPLETE \n");
  EXPECT_EQ(get_linux_exe_progress(linux_log, state), "INSTALL_COMPLETE ");
  EXPECT_EQ(state.total_percentage_x_cmd_count(), 200);

  const auto lda = dir / "lda.log";
  LogTail lda_log(lda.string());
  append(lda, "Loading\n");
  EXPECT_EQ(get_progress_from_log(lda_log, state), "Loading");
  EXPECT_FALSE(state.lda_completed());
  // The completion line is not the last line, yet the flag is set: it depends on the completion
  // lines found, not on the line returned.
  append(lda, "INSTALL_COMPLETE\nLoaded\n");
  EXPECT_EQ(get_progress_from_log(lda_log, state), "Loaded");
  EXPECT_TRUE(state.lda_completed());

  LogTail installation_log((dir / "none").string());
  EXPECT_EQ(get_download_progress(installation_log), "");
}

TEST(LogReaders, WindowsProductLogIsReadAtItsEnd) {
  TempDir dir;
  const struct {
    const char* name;
    std::string content;
    std::string last;
  } cases[] = {
      {"lines", "a\nb\nINSTALL_PERCENTAGE:40\n", "INSTALL_PERCENTAGE:40"},
      {"no final break", "a\r\nINSTALL_PERCENTAGE:41", "INSTALL_PERCENTAGE:41"},
      {"one line", "INSTALL_COMPLETE", "INSTALL_COMPLETE"},
      {"empty", "", ""},
      {"many lines", std::string(100000, '\n') + "end\n", "end"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, c.content);
    EXPECT_EQ(get_win_exe_progress(path.string()), c.last) << c.name;
  }
  EXPECT_EQ(get_win_exe_progress((dir / "missing").string()), "");
}

}  // namespace
}  // namespace velmor
