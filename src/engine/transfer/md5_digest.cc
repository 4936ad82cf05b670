/*
 * Computes MD5 digests with OpenSSL, for bytes in memory and for a file hashed while it is being
 * written. StreamingFileDigest gathers bytes into 1 MiB blocks, queues them for one helper thread,
 * and gets used buffers back through a spare list. The mutex guards the queue, the spares and the
 * two flags, and one condition variable wakes both sides. The caller's thread may touch the
 * running digest only once the queue is drained, and begin must come before the bytes of a file
 * for the coverage count to match it.
 */
#include "engine/transfer/md5_digest.h"

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "engine/platform/fs_path.h"
#include "engine/platform/random_access_file.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

std::string to_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xaf becomes "af".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return hex;
}

}  // namespace

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::runtime_error("cannot create an MD5 context");
  reset();
}

Md5::~Md5() { EVP_MD_CTX_free(ctx_); }

void Md5::update(const void* data, std::size_t size) {
  if (size > 0 && EVP_DigestUpdate(ctx_, data, size) != 1) throw std::runtime_error("MD5 update failed");
}

std::string Md5::hexdigest() const {
  // Finish a copy so that the running digest can take more bytes.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (copy == nullptr) throw std::runtime_error("cannot create an MD5 context");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  bool ok = EVP_MD_CTX_copy_ex(copy, ctx_) == 1 && EVP_DigestFinal_ex(copy, out, &size) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) throw std::runtime_error("MD5 digest failed");
  return to_hex(out, size);
}

void Md5::reset() {
  if (EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 init failed");
}

std::string md5_hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.hexdigest();
}

std::optional<std::string> normalized_md5_hex(std::string_view text) {
  const std::string_view digits = trim(text);
  if (digits.size() != 32) return std::nullopt;
  std::string out;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

StreamingFileDigest::StreamingFileDigest(std::size_t blocks_in_flight)
    : blocks_in_flight_(blocks_in_flight < 1 ? 1 : blocks_in_flight) {}

StreamingFileDigest::~StreamingFileDigest() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // The helper hashes what is still queued before it exits, and joining keeps the members alive
  // until then.
  if (worker_.joinable()) worker_.join();
}

void StreamingFileDigest::begin(const std::filesystem::path& file, std::uint64_t existing) {
  submit_current();
  // A retry that resumes where the last attempt ended, say 5 MiB covered and 5 MiB existing, reads
  // nothing from disk.
  if (file == file_ && existing == covered_) return;
  restart();
  file_ = file;
  if (existing == 0) return;

  int error = 0;
  const auto source =
      platform::RandomAccessFile::open(platform::utf8_text(file), platform::RandomAccessFile::Access::read_only, error);
  if (!source) throw std::system_error(error, std::generic_category(), "cannot open " + file.string());
  std::vector<char> buffer(kBlockSize);
  std::uint64_t done = 0;
  while (done < existing) {
    const std::uint64_t left = existing - done;
    std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const std::int64_t n = source->read_at(buffer.data(), want, done, error);
    if (n <= 0) {
      // A file shorter than `existing` is reported as EIO, and the restart leaves nothing counted
      // as covered.
      if (n == 0) error = EIO;
      restart();
      throw std::system_error(error, std::generic_category(), "cannot read " + file.string());
    }
    append(buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
}

void StreamingFileDigest::append(const char* data, std::size_t size) {
  covered_ += size;
  while (size > 0) {
    if (current_.capacity() < kBlockSize) current_.reserve(kBlockSize);
    std::size_t room = kBlockSize - current_.size();
    std::size_t take = size < room ? size : room;
    current_.insert(current_.end(), data, data + take);
    data += take;
    size -= take;
    // With an empty buffer, 1.5 MiB of input sends one full block and leaves 0.5 MiB gathered.
    if (current_.size() == kBlockSize) submit_current();
  }
}

std::vector<char> StreamingFileDigest::append_block(std::vector<char>&& block) {
  submit_current();  // bytes given earlier come first
  covered_ += block.size();
  Block next;
  if (!block.empty()) {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    // Waiting here slows the transfer to the pace of hashing when the queue is full.
    changed_.wait(lock, [this] { return queue_.size() < blocks_in_flight_; });
    queue_.push_back(std::move(block));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
  } else {
    next = std::move(block);
  }
  next.clear();
  return next;
}

void StreamingFileDigest::restart() {
  current_.clear();
  // Blocks already queued are still hashed; resetting md5_ before the helper is idle would race
  // with its update.
  drain();
  md5_.reset();
  covered_ = 0;
}

std::string StreamingFileDigest::hexdigest() {
  submit_current();
  drain();
  return md5_.hexdigest();
}

void StreamingFileDigest::submit_current() {
  if (current_.empty()) return;
  std::unique_lock lock(mutex_);
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  changed_.wait(lock, [this] { return queue_.size() < blocks_in_flight_; });
  queue_.push_back(std::move(current_));
  if (!spare_.empty()) {
    current_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    current_ = Block();
  }
  // A spare still holds the bytes of its last block; clear drops them but keeps the capacity.
  current_.clear();
  lock.unlock();
  changed_.notify_all();
}

void StreamingFileDigest::drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the helper removes a block before hashing it, and busy_ covers
  // that gap.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void StreamingFileDigest::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left to hash
    Block block = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Hashing runs unlocked so that the caller can queue more blocks meanwhile; the notice tells
    // it that a place is free.
    lock.unlock();
    changed_.notify_all();
    md5_.update(block.data(), block.size());
    lock.lock();
    busy_ = false;
    // Beyond this many spares the block is freed, which bounds idle memory.
    if (spare_.size() < blocks_in_flight_ + 2) spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace velmor
