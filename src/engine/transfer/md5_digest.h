#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct evp_md_ctx_st;

namespace velmor {

// Incremental MD5 digest (OpenSSL EVP).
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, std::size_t size);
  // Lower-case hexadecimal digest of the bytes given so far; more bytes may follow.
  std::string hexdigest() const;
  // Forgets every byte given so far.
  void reset();

 private:
  evp_md_ctx_st* ctx_;
};

// Lower-case hexadecimal MD5 digest of bytes held in memory.
std::string md5_hex(std::string_view bytes);

// An expected MD5 digest as the downloaders compare it: the text with blanks at
// its ends removed must be 32 hexadecimal digits, in either letter case; the
// result is lower case. None for anything else (empty text included), which is an
// error of the caller's input, not of the file.
std::optional<std::string> normalized_md5_hex(std::string_view text);

// The MD5 digest of a file that is written front to back, computed as its bytes
// arrive. Hashing runs on a helper thread so that it overlaps the transfer: the
// transfer hands over a full block and goes on receiving while the block is
// hashed, so a file takes about as long as the slower of receiving and hashing,
// not their sum. The memory in flight is bounded whatever the file size: at most
// `blocks_in_flight` blocks of 1 MiB wait for the helper (the transfer waits when
// they are all taken).
// It remembers which file and how many of its leading bytes it covers, so a
// resumed transfer hashes the bytes already on disk only when they are not
// covered yet (once per file, not once per attempt).
class StreamingFileDigest {
 public:
  static constexpr std::size_t kDefaultBlocksInFlight = 8;
  explicit StreamingFileDigest(std::size_t blocks_in_flight = kDefaultBlocksInFlight);
  ~StreamingFileDigest();
  StreamingFileDigest(const StreamingFileDigest&) = delete;
  StreamingFileDigest& operator=(const StreamingFileDigest&) = delete;

  // Prepares for a transfer that appends to `file` after its first `existing`
  // bytes. When the digest does not cover exactly those bytes of that file, it
  // starts over and hashes them from disk (throws std::system_error when they
  // cannot be read).
  void begin(const std::filesystem::path& file, std::uint64_t existing);
  // Bytes just appended to the file.
  void append(const char* data, std::size_t size);
  // A block of bytes just appended to the file, taken over without a copy.
  // Returns an empty buffer (with room) for the caller to fill next.
  std::vector<char> append_block(std::vector<char>&& block);
  // The file was emptied: start over from zero bytes.
  void restart();

  const std::filesystem::path& file() const { return file_; }
  // Number of leading bytes of `file()` the digest covers.
  std::uint64_t covered() const { return covered_; }
  // Digest of the first `covered()` bytes (waits for the helper thread).
  std::string hexdigest();

 private:
  using Block = std::vector<char>;
  void submit_current();
  void drain();
  void work();

  const std::size_t blocks_in_flight_;
  std::filesystem::path file_;
  std::uint64_t covered_ = 0;
  Md5 md5_;  // touched by the helper thread, and by this thread only after drain()
  Block current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> queue_;
  std::vector<Block> spare_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace velmor
