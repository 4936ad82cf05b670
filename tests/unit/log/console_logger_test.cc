/*
 * Checks a logger that prints each shown message on the console and also writes it to a log file
 * once a call supplies one. Messages without a file handle wait in a queue, and the next call with
 * a handle writes them first, in order. Masking, headings and the debug switch are tested along
 * this path, as are a failing disk and concurrent callers. The fixture provides the console string
 * and an open log file that is read back while still open.
 */
#include "engine/log/console_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include "engine/platform/log_file.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using testing::TempDir;

// Parentheses are needed here: braces would build a string of two characters instead of sixty
// stars.
const std::string STARS(60, '*');

platform::Context environment_with(std::map<std::string, std::string> vars) {
  return testing::context_with_environment(std::move(vars));
}

// A logger printing into a string, with an empty environment, and an open log file.
struct LoggerFixture : ::testing::Test {
  // Declared before file, so it is destroyed after it and the log is closed before its directory
  // goes away.
  TempDir dir;
  std::ostringstream console;
  std::unique_ptr<LogFile> file;
  std::string log_path = (dir / "velmor_installer_1.0.log").string();

  void SetUp() override {
    auto opened = LogFile::open(log_path);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use file without
    // checking it.
    ASSERT_TRUE(opened.file) << opened.error;
    file = std::move(opened.file);
  }
  // Reads the log while file is still open, so the tests rely on every write having reached the
  // disk when the logging call returns.
  std::string log() const { return testing::read_file(log_path); }
};

TEST_F(LoggerFixture, QueuedMessageReachesTheFileFollowedByAnEmptyLine) {
  ConsoleLogger logger(false, console, environment_with({}));
  logger.info("a");
  EXPECT_EQ(log(), "");
  logger.info("b", Header::no, file.get());
  EXPECT_EQ(console.str(), "a\nb\n");
  // A queued message gets one more line break than a direct one: "a" takes two, "b" only one.
  EXPECT_EQ(log(), "a\n\nb\n");
  EXPECT_TRUE(logger.msg_queue().empty());
}

TEST_F(LoggerFixture, TenQueuedMessagesDrainInOrderBeforeTheFirstWithAHandle) {
  ConsoleLogger logger(false, console, environment_with({}));
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    logger.info("early " + std::to_string(i));
    expected += "early " + std::to_string(i) + "\n\n";
  }
  ASSERT_EQ(logger.msg_queue().size(), 10u);
  logger.info("first with the file", Header::no, file.get());
  logger.info("second with the file", Header::no, file.get());
  EXPECT_EQ(log(), expected + "first with the file\nsecond with the file\n");
}

TEST_F(LoggerFixture, PasswordIsMaskedOnTheConsoleInTheQueueAndInTheFile) {
  ConsoleLogger logger(false, console, environment_with({}));
  // The two blanks before the password shrink to one in the masked text. This message is queued
  // first, and the file shows it masked as well.
  logger.info("run lumetra_dl --proxypass  s3cret --url x");
  logger.info("again --proxypass s3cret", Header::no, file.get());
  EXPECT_EQ(console.str(), "run lumetra_dl --proxypass **** --url x\nagain --proxypass ****\n");
  EXPECT_EQ(log(), "run lumetra_dl --proxypass **** --url x\n\nagain --proxypass ****\n");
}

// The formatted text has no line break at its end; that is added on output. A heading starts with
// an empty line, and the DEBUG prefix goes inside the stars.
TEST(ConsoleLoggerFormat, HeadingsDebugLinesAndBoth) {
  struct Case {
    Header header;
    Debug debug;
    std::string expected;
  };
  const Case cases[] = {
      {Header::no, Debug::no, "msg"},
      {Header::no, Debug::yes, "DEBUG: msg"},
      {Header::yes, Debug::no, "\n" + STARS + "\nmsg\n" + STARS},
      {Header::yes, Debug::yes, "\n" + STARS + "\nDEBUG: msg\n" + STARS},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConsoleLogger::format_msg("msg", c.header, c.debug), c.expected);
}

TEST(ConsoleLoggerDebug, PrintsOnlyInDebugModeOrWithVinstDebugHoldingText) {
  struct Case {
    bool debug_mode;
    std::map<std::string, std::string> env;
    bool shown;
  };
  const Case cases[] = {
      {false, {}, false},
      {false, {{"VINST_DEBUG", ""}}, false},
      {false, {{"VINST_DEBUG", "0"}}, true},  // any text counts, even "0"
      {true, {}, true},
  };
  for (const auto& c : cases) {
    std::ostringstream console;
    ConsoleLogger logger(c.debug_mode, console, environment_with(c.env));
    logger.debug("detail", Header::yes);
    if (c.shown) {
      EXPECT_EQ(console.str(), "\n" + STARS + "\nDEBUG: detail\n" + STARS + "\n");
      // A shown debug message without a handle is queued like any other, while a suppressed one
      // leaves no trace in the queue either.
      EXPECT_EQ(logger.msg_queue().size(), 1u);
    } else {
      EXPECT_EQ(console.str(), "");
      EXPECT_TRUE(logger.msg_queue().empty());
    }
  }
}

TEST_F(LoggerFixture, DebugWithAHandleWritesTheQueueToo) {
  ConsoleLogger logger(true, console, environment_with({}));
  logger.info("queued");
  logger.debug("detail", Header::no, file.get());
  EXPECT_EQ(log(), "queued\n\nDEBUG: detail\n");
}

TEST(ConsoleLoggerFailure, AFailingLogWriteIsIgnoredAfterTheConsoleOutput) {
  // This Linux device opens normally but fails each write as if the disk were full, which brings
  // the error to the write and not to the opening.
  auto full = LogFile::open("/dev/full");
  ASSERT_TRUE(full.file) << full.error;
  std::ostringstream console;
  ConsoleLogger logger(false, console, environment_with({}));
  logger.info("queued");
  EXPECT_NO_THROW(logger.info("disk full", Header::no, full.file.get()));
  EXPECT_EQ(console.str(), "queued\ndisk full\n");
  // The queue is emptied although the write failed, so the waiting messages are not tried again
  // with the next handle.
  EXPECT_TRUE(logger.msg_queue().empty());
  EXPECT_FALSE(ConsoleLogger::write_msg("x", *full.file));
}

// Several threads log multi-line headings at once, half of them with the file and half
// without. Every heading must come out whole, on the console and in the log.
TEST_F(LoggerFixture, ConcurrentCallsNeverInterleave) {
  ConsoleLogger logger(false, console, environment_with({}));
  constexpr int THREADS = 4;
  constexpr int MESSAGES = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int m = 0; m < MESSAGES; ++m) {
        std::string text = "thread " + std::to_string(t) + " message " + std::to_string(m);
        // Even messages carry the file and odd ones go to the queue, so threads constantly drain
        // messages queued by others.
        logger.info(text, Header::yes, m % 2 == 0 ? file.get() : nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Message 299 of each thread is odd and may still be waiting, so a last call with the file is
  // needed to drain the queue. Its text also marks where the check below stops.
  logger.info("end", Header::no, file.get());

  // Reads blocks of "", stars, text, stars (with an empty line after queued blocks in the
  // log) and checks each thread's messages arrive whole and in their order.
  auto check = [&](const std::string& output, bool log_file) {
    std::istringstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Holds the number expected next from each thread. Threads may alternate freely, but within
    // one thread the numbers must rise without gaps.
    std::vector<int> next(THREADS, 0);
    size_t i = 0;
    int blocks = 0;
    while (i < lines.size() && lines[i] != "end") {
      // A heading takes four lines: empty, stars, text, stars. This check comes first so that the
      // accesses up to i + 3 stay inside the vector.
      ASSERT_LE(i + 4, lines.size());
      ASSERT_EQ(lines[i], "") << "line " << i;
      ASSERT_EQ(lines[i + 1], STARS) << "line " << i + 1;
      ASSERT_EQ(lines[i + 3], STARS) << "line " << i + 3;
      int t = -1, m = -1;
      ASSERT_EQ(std::sscanf(lines[i + 2].c_str(), "thread %d message %d", &t, &m), 2)
          << lines[i + 2];
      ASSERT_TRUE(t >= 0 && t < THREADS);
      EXPECT_EQ(m, next[t]) << "thread " << t << " out of order";
      next[t] = m + 1;
      i += 4;
      // In the log, a heading that waited in the queue is followed by an empty line.
      if (log_file && m % 2 == 1) {
        ASSERT_LT(i, lines.size());
        ASSERT_EQ(lines[i], "") << "line " << i;
        ++i;
      }
      ++blocks;
    }
    // 4 threads with 300 messages each make 1200 headings, so a lost or doubled one shows up here.
    EXPECT_EQ(blocks, THREADS * MESSAGES);
    // The "end" line must be the last one; anything after it would be a message written too late.
    EXPECT_EQ(i + 1, lines.size());
  };
  check(console.str(), false);
  check(log(), true);
}

}  // namespace
}  // namespace velmor
