#include "engine/files/tail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmor::testing::TempDir;

std::string numbered_lines(int count, std::size_t width = 5) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i);
    if (line.size() < width) line += std::string(width - line.size(), '.');
    text += line + "\n";
  }
  return text;
}

TEST(TailTest, AShortFileGivesAllItsLinesAndNoMore) {
  TempDir dir;
  const auto path = dir.write("three", "a\nb\nc\n").string();
  const TailResult result = tail(path, 10);
  EXPECT_THAT(result.lines, ElementsAre("a", "b", "c"));
  EXPECT_FALSE(result.more);

  const TailResult exact = tail(path, 3);
  EXPECT_THAT(exact.lines, ElementsAre("a", "b", "c"));
  EXPECT_FALSE(exact.more);

  const TailResult fewer = tail(path, 2);
  EXPECT_THAT(fewer.lines, ElementsAre("b", "c"));
  EXPECT_TRUE(fewer.more);
}

struct OffsetCase {
  std::size_t n;
  std::optional<std::size_t> offset;
  std::vector<std::string> lines;
};

TEST(TailTest, SkipsTheOffsetLinesAtTheEnd) {
  TempDir dir;
  const auto path = dir.write("five", "1\n2\n3\n4\n5").string();  // no final line break
  const OffsetCase cases[] = {
      {2, std::nullopt, {"4", "5"}},
      {2, 0, {"4", "5"}},
      {2, 1, {"3", "4"}},
      {3, 4, {"1"}},       // only one line lies before the skipped four
      {3, 6, {}},
      {0, std::nullopt, {}},
      {0, 2, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tail(path, c.n, c.offset).lines, c.lines) << c.n << " offset " << c.offset.value_or(0);
}

TEST(TailTest, FindsLongLinesByGrowingTheChunk) {
  TempDir dir;
  // Lines of 1000 characters are far longer than the first guess of the chunk size.
  const auto path = dir.write("long", numbered_lines(500, 1000)).string();
  const TailResult result = tail(path, 3, 1);
  ASSERT_EQ(result.lines.size(), 3u);
  EXPECT_THAT(result.lines[0], ::testing::StartsWith("line 497."));
  EXPECT_THAT(result.lines[2], ::testing::StartsWith("line 499."));
  EXPECT_EQ(result.lines[2].size(), 1000u);
  EXPECT_TRUE(result.more);
}

TEST(TailTest, NeverReturnsThePieceOfALineWhereAChunkBegins) {
  TempDir dir;
  // One 300-character line then two short ones: the first chunks (1 to 3 x 74
  // characters) begin inside the long line, which must come back whole or not at all.
  const std::string long_line(300, 'x');
  const auto path = dir.write("partial", long_line + "\nb\nc\n").string();
  const TailResult two = tail(path, 2);
  EXPECT_THAT(two.lines, ElementsAre("b", "c"));
  EXPECT_TRUE(two.more);
  const TailResult three = tail(path, 3);
  EXPECT_THAT(three.lines, ElementsAre(long_line, "b", "c"));
  EXPECT_FALSE(three.more);

  // A last line longer than the first chunk.
  const std::string last(500, 'y');
  const auto long_last = dir.write("long_last", "a\n" + last + "\n").string();
  EXPECT_THAT(tail(long_last, 1).lines, ElementsAre(last));
  EXPECT_TRUE(tail(long_last, 1).more);
}

TEST(TailTest, UnderstandsEveryLineBreakKind) {
  TempDir dir;
  const auto path = dir.write("crlf", "a\r\nb\rc\n\nd\r\n").string();
  EXPECT_THAT(tail(path, 10).lines, ElementsAre("a", "b", "c", "", "d"));
}

TEST(TailTest, AMissingOrEmptyFileGivesNothing) {
  TempDir dir;
  const TailResult missing = tail((dir / "missing").string(), 5);
  EXPECT_THAT(missing.lines, IsEmpty());
  EXPECT_FALSE(missing.more);
  const TailResult empty = tail(dir.write("empty", "").string(), 5);
  EXPECT_THAT(empty.lines, IsEmpty());
  EXPECT_FALSE(empty.more);
  EXPECT_THAT(tail(dir.str(), 5).lines, IsEmpty());
}

TEST(TailTest, AgreesWithASplitOfTheWholeFile) {
  TempDir dir;
  // About 450 KB, read in several blocks: line lengths from 1 to 300 characters
  // and every kind of line break, so that some "\r\n" fall across block edges.
  const char* breaks[] = {"\r\n", "\n", "\r"};
  std::string text;
  std::vector<std::string> all;
  for (int i = 0; i < 3000; ++i) {
    std::string line(static_cast<std::size_t>(1 + (i * 37) % 300), static_cast<char>('a' + i % 26));
    all.push_back(line);
    text += line + breaks[i % 3];
  }
  const auto path = dir.write("varied", text).string();
  for (std::size_t n : {1u, 7u, 50u, 399u, 1000u, 2999u, 3000u, 3001u}) {
    for (std::size_t k : {0u, 1u, 13u}) {
      const TailResult result = tail(path, n, k);
      const std::size_t end = all.size() > k ? all.size() - k : 0;
      const std::size_t begin = end > n ? end - n : 0;
      EXPECT_EQ(result.lines, std::vector<std::string>(all.begin() + begin, all.begin() + end))
          << n << " " << k;
      EXPECT_EQ(result.more, n + k < all.size()) << n << " " << k;
    }
  }
}

TEST(TailTest, ACarriageReturnLineFeedAcrossTwoReadsIsOneLineBreak) {
  TempDir dir;
  // The file is read in blocks of 64 KiB from its end: put a "\r\n" so that
  // "\r" ends one block and "\n" begins the next.
  std::vector<std::string> all;
  std::string text;
  for (int i = 0; i < 500; ++i) {
    all.push_back("early " + std::to_string(i) + std::string(93 - std::to_string(i).size(), '.'));
    text += all.back() + "\n";
  }
  all.push_back("head");
  text += "head\r\n";
  std::string after;
  for (int i = 0; i < 655; ++i) {
    all.push_back(std::string(99, 'x'));
    after += all.back() + "\n";
  }
  all.push_back(std::string(34, 'y'));
  after += all.back() + "\n";
  ASSERT_EQ(after.size(), 65535u);
  const auto path = dir.write("straddle", text + after).string();

  const TailResult result = tail(path, 1000);
  EXPECT_EQ(result.lines, std::vector<std::string>(all.end() - 1000, all.end()));
  EXPECT_TRUE(result.more);
}

}  // namespace
}  // namespace velmor
