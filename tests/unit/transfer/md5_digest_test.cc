#include "engine/transfer/md5_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using testing::TempDir;

std::string pseudo_random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen() & 0xff);
  return bytes;
}

TEST(Md5, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : cases) {
    Md5 md5;
    md5.update(c.input.data(), c.input.size());
    EXPECT_EQ(md5.hexdigest(), c.digest) << c.input;
    EXPECT_EQ(md5_hex(c.input), c.digest) << c.input;
  }
}

TEST(Md5, DigestCanBeTakenMidwayAndTheStreamContinues) {
  Md5 md5;
  md5.update("ab", 2);
  EXPECT_EQ(md5.hexdigest(), "187ef4436122d1cc2f40dc2b92f0eba0");
  md5.update("c", 1);
  EXPECT_EQ(md5.hexdigest(), "900150983cd24fb0d6963f7d28e17f72");
  md5.reset();
  EXPECT_EQ(md5.hexdigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

// The streaming digest must give the digest of the whole file however the bytes
// arrive: in odd pieces crossing its internal blocks, after a resume that hashes
// the bytes already on disk, and after the file is started over.
TEST(StreamingFileDigest, CoversTheFileAcrossPiecesResumesAndRestarts) {
  TempDir dir;
  auto bytes = pseudo_random_bytes(5 * 1024 * 1024 + 123, 7);
  auto file = dir.write("data.bin", bytes);
  Md5 whole;
  whole.update(bytes.data(), bytes.size());
  const auto expected = whole.hexdigest();

  {  // Everything arrives through append, in uneven pieces.
    StreamingFileDigest digest;
    digest.begin(file, 0);
    std::size_t pos = 0, piece = 1;
    while (pos < bytes.size()) {
      std::size_t n = std::min(piece, bytes.size() - pos);
      digest.append(bytes.data() + pos, n);
      pos += n;
      piece = piece * 3 + 17;
    }
    EXPECT_EQ(digest.covered(), bytes.size());
    EXPECT_EQ(digest.hexdigest(), expected);
  }
  {  // A resume at 3 MiB + 5 hashes the first part from disk, the rest arrives.
    StreamingFileDigest digest;
    const std::size_t at = 3 * 1024 * 1024 + 5;
    digest.begin(file, at);
    EXPECT_EQ(digest.covered(), at);
    digest.append(bytes.data() + at, bytes.size() - at);
    EXPECT_EQ(digest.hexdigest(), expected);
  }
  {  // Whole blocks handed over, mixed with small copied pieces.
    StreamingFileDigest digest;
    digest.begin(file, 0);
    std::size_t pos = 0;
    std::vector<char> block;
    while (pos < bytes.size()) {
      std::size_t small = std::min<std::size_t>(1000, bytes.size() - pos);
      digest.append(bytes.data() + pos, small);
      pos += small;
      std::size_t n = std::min<std::size_t>(700000, bytes.size() - pos);
      block.assign(bytes.data() + pos, bytes.data() + pos + n);
      block = digest.append_block(std::move(block));
      EXPECT_TRUE(block.empty());
      pos += n;
    }
    EXPECT_EQ(digest.covered(), bytes.size());
    EXPECT_EQ(digest.hexdigest(), expected);
  }
  {  // Garbage first, then the file starts over.
    StreamingFileDigest digest;
    digest.begin(file, 0);
    digest.append("garbage", 7);
    digest.restart();
    digest.append(bytes.data(), bytes.size());
    EXPECT_EQ(digest.hexdigest(), expected);
  }
}

// The transfer hands over blocks faster than one block in flight allows: it waits
// for the helper instead of queuing more, and the digest still covers every byte
// in order (also across a restart while blocks are queued).
TEST(StreamingFileDigest, ABoundOfOneBlockInFlightKeepsEveryByteInOrder) {
  TempDir dir;
  const auto bytes = pseudo_random_bytes(9 * 1024 * 1024 + 77, 11);
  const auto file = dir.write("data.bin", "");
  StreamingFileDigest digest(1);
  digest.begin(file, 0);
  std::vector<char> block;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) digest.restart();  // the first round's blocks may still be queued
    for (std::size_t pos = 0; pos < bytes.size();) {
      const std::size_t n = std::min<std::size_t>(1 << 20, bytes.size() - pos);
      block.assign(bytes.data() + pos, bytes.data() + pos + n);
      block = digest.append_block(std::move(block));
      pos += n;
    }
  }
  EXPECT_EQ(digest.covered(), bytes.size());
  EXPECT_EQ(digest.hexdigest(), md5_hex(bytes));
}

TEST(StreamingFileDigest, ResumeAtTheCoveredPointDoesNotReadTheDiskAgain) {
  TempDir dir;
  auto file = dir.write("part.bin", "0123456789");
  StreamingFileDigest digest;
  digest.begin(file, 0);
  digest.append("01234", 5);
  // The file on disk now differs from what was hashed; a resume at the covered
  // point must keep the running digest rather than re-read the file.
  digest.begin(file, 5);
  digest.append("56789", 5);
  Md5 md5;
  md5.update("0123456789", 10);
  EXPECT_EQ(digest.hexdigest(), md5.hexdigest());

  // A resume at another point re-reads the file's first bytes.
  dir.write("part.bin", "abcdefghij");
  digest.begin(file, 4);
  EXPECT_EQ(digest.covered(), 4u);
  digest.append("efghij", 6);
  md5.reset();
  md5.update("abcdefghij", 10);
  EXPECT_EQ(digest.hexdigest(), md5.hexdigest());
}

TEST(StreamingFileDigest, ResumeBeyondTheFileIsAnErrorAndLeavesNothingCovered) {
  TempDir dir;
  auto file = dir.write("short.bin", "abc");
  StreamingFileDigest digest;
  EXPECT_THROW(digest.begin(file, 10), std::system_error);
  EXPECT_EQ(digest.covered(), 0u);
}

TEST(NormalizedMd5Hex, AcceptsOnlyThirtyTwoHexDigitsAroundBlanks) {
  const std::string lower = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(normalized_md5_hex(lower), lower);
  EXPECT_EQ(normalized_md5_hex(" 0123456789ABCDEF0123456789abcdef\t\n"), lower);
  for (const std::string& bad : {std::string(), std::string("   "), lower.substr(1), lower + "0",
                                std::string(32, 'g'), lower.substr(0, 16) + " " + lower.substr(17)})
    EXPECT_EQ(normalized_md5_hex(bad), std::nullopt) << "'" << bad << "'";
}

}  // namespace
}  // namespace velmor
