/*
 * Runs an HTTP or HTTPS server in a thread of the test process and plays back what the test
 * registered. A GET looks up its exact path among the fixed answers, then the files, and otherwise
 * gets 404; a POST looks only among the post targets. Handlers and the registering methods share
 * their maps and the request record under one mutex. File bodies are streamed after the handler
 * has returned, so the streaming callback takes the mutex again to update its record.
 */
#include "integration/test_http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace velmor::testing {

// Held by shared_ptr, so a transfer in progress keeps its file when add_file replaces the entry.
// The counters change under the server's mutex; content and faults stay as built, so streaming
// reads them without it.
struct TestHttpServer::ServedFile {
  std::string content;
  FileFaults faults;
  int answered = 0;  // requests counted against fail_count
  int dropped = 0;
  int stalled = 0;
};

namespace {

// The tests talk to servers on 127.0.0.1 directly or through their own proxies; a
// proxy named in the environment of the machine running them must not interfere.
const bool kProxyEnvironmentCleared = [] {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "no_proxy", "NO_PROXY"})
    ::unsetenv(name);
  return true;
}();

// Start of a "bytes=N-" or "bytes=N-M" range, or none.
std::optional<std::uint64_t> range_start(const std::string& header) {
  if (header.rfind("bytes=", 0) != 0) return std::nullopt;
  std::size_t pos = 6;
  std::uint64_t start = 0;
  bool any = false;
  while (pos < header.size() && header[pos] >= '0' && header[pos] <= '9') {
    start = start * 10 + static_cast<std::uint64_t>(header[pos] - '0');
    ++pos;
    any = true;
  }
  // "bytes=100-" and "bytes=100-199" both give 100, as nothing after the dash is read.
  // "bytes=-500" has no digits before the dash and gives none, which leads to a 200 with the whole
  // file.
  if (!any || pos >= header.size() || header[pos] != '-') return std::nullopt;
  return start;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("cannot make the test certificate: ") + what);
}

}  // namespace

TlsFiles make_self_signed_certificate(const std::filesystem::path& dir) {
  TlsFiles files{dir / "server.crt", dir / "server.key"};
  EVP_PKEY* key = EVP_RSA_gen(2048);
  check(key != nullptr, "key");
  X509* cert = X509_new();
  check(cert != nullptr, "certificate");
  // X.509 versions count from zero: 2 means version 3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago, so a slightly different clock does not reject it, until a day from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients compare an address in a URL with the IP entries, not the DNS ones, and url() uses the
  // address.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  check(san != nullptr, "subjectAltName");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  // Lets a client load this same certificate as its trusted root.
  X509_EXTENSION* ca = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
  X509_add_ext(cert, ca, -1);
  X509_EXTENSION_free(ca);
  // The signature covers every field and extension, so it has to come after them.
  check(X509_sign(cert, key, EVP_sha256()) > 0, "signature");

  FILE* out = std::fopen(files.certificate.c_str(), "w");
  check(out != nullptr && PEM_write_X509(out, cert) == 1, "certificate file");
  std::fclose(out);
  out = std::fopen(files.key.c_str(), "w");
  // Without a cipher the key is written unencrypted, and the server can load it without a
  // passphrase.
  check(out != nullptr && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key file");
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on each
// run and platform.
std::string test_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen() & 0xff);
  return bytes;
}

TestHttpServer::TestHttpServer(const TlsFiles* tls) : tls_(tls != nullptr) {
  if (tls != nullptr)
    server_ = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str());
  else
    server_ = std::make_unique<httplib::Server>();
  if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
  // One request per connection: a proxy holding a connection open would otherwise
  // keep a worker (and the destructor) waiting for the keep-alive time-out.
  server_->set_keep_alive_max_count(1);

  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, not by the library, so that faults can ignore them.
    const std::string range = req.get_header_value("Range");
    // With the parsed ranges left in place the library would cut the body again, after the start
    // has already been applied here.
    const_cast<httplib::Request&>(req).ranges.clear();

    std::unique_lock lock(mutex_);
    // A parameter given twice, as in "a=1&a=2", is recorded with its first value only.
    SeenRequest seen{"GET", req.path, range, "", {req.params.begin(), req.params.end()}, 0, 0};
    if (auto a = answers_.find(req.path); a != answers_.end()) {
      res.status = a->second.status;
      for (const auto& [name, value] : a->second.headers) res.set_header(name, value);
      res.set_content(a->second.body, "text/plain");
      seen.status = res.status;
      seen_.push_back(seen);
      return;
    }
    auto f = files_.find(req.path);
    if (f == files_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      seen.status = 404;
      seen_.push_back(seen);
      return;
    }
    auto file = f->second;
    // With fail_count 2, the first two requests get fail_status and the third gets the file.
    // Failed requests use up no drop or stall.
    if (file->answered < file->faults.fail_count) {
      ++file->answered;
      res.status = file->faults.fail_status;
      res.set_content("injected failure", "text/plain");
      seen.status = res.status;
      seen_.push_back(seen);
      return;
    }
    const std::uint64_t size = file->content.size();
    std::uint64_t start = 0;
    auto wanted = file->faults.ignore_ranges ? std::nullopt : range_start(range);
    // For 100 bytes, start 99 still yields one byte and start 100 gets 416. An empty file answers
    // 416 even to "bytes=0-".
    if (wanted && *wanted >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("", "text/plain");
      seen.status = 416;
      seen_.push_back(seen);
      return;
    }
    if (wanted) {
      start = *wanted;
      res.status = 206;
      // Start 400 of 1000 bytes gives "bytes 400-999/1000" and a body of 600 bytes.
      res.set_header("Content-Range",
                     "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    } else {
      res.status = 200;
    }
    seen.status = res.status;
    // An index stays valid while other requests append to seen_; a reference could dangle when the
    // vector grows.
    const std::size_t index = seen_.size();
    seen_.push_back(seen);

    // Decided and counted once per request, before any byte is sent. With drop_at 500, a request
    // from 0 is cut there, while a resumed one from 500 is neither cut nor counted.
    bool drop = file->faults.drop_at && file->dropped < file->faults.drop_count && *file->faults.drop_at > start;
    if (drop) ++file->dropped;
    bool stall = file->faults.stall_at && file->stalled < file->faults.stall_count && *file->faults.stall_at > start;
    if (stall) ++file->stalled;
    lock.unlock();

    res.set_content_provider(
        size - start, "application/octet-stream",
        [this, file, start, index, drop, stall](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // The library's offset counts from the start of this body; faults and content use
          // positions in the whole file.
          const std::uint64_t at = start + offset;
          if (drop && at >= *file->faults.drop_at) return false;  // the connection is cut here
          if (stall && at >= *file->faults.stall_at) {
            // Send nothing more until the server stops (or a long hang guard passes).
            std::unique_lock stall_lock(mutex_);
            // Waiting releases the mutex, so other requests go on. The predicate also covers a
            // stop that came before the wait.
            stopping_changed_.wait_for(stall_lock, std::chrono::seconds(60), [this] { return stopping_; });
            return false;
          }
          // Pieces end exactly at a fault: with drop_at 100000 the writes are 65536 and 34464
          // bytes, and the next call cuts the connection.
          std::uint64_t n = std::min<std::uint64_t>(length, 64 * 1024);
          if (drop) n = std::min<std::uint64_t>(n, *file->faults.drop_at - at);
          if (stall) n = std::min<std::uint64_t>(n, *file->faults.stall_at - at);
          if (!sink.write(file->content.data() + at, static_cast<std::size_t>(n))) return false;
          std::lock_guard count_lock(mutex_);
          seen_[index].body_bytes_sent += n;
          return true;
        });
  });

  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto t = post_targets_.find(req.path);
    res.status = t == post_targets_.end() ? 404 : t->second.first;
    if (t != post_targets_.end() && t->second.second)
      res.set_content(*t->second.second, "text/plain");
    else
      res.set_content("received " + req.body, "text/plain");
    seen_.push_back(SeenRequest{"POST", req.path, "", req.body, {req.params.begin(), req.params.end()}, res.status, 0});
  });

  // Binding before the thread starts settles port_ before anything can read it, and the system
  // picks a free one.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind to 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to 1000 times 5 ms, about five seconds.
  for (int i = 0; i < 1000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!server_->is_running()) throw std::runtime_error("the test server did not start");
}

// The flag is set and stalled transfers are woken before the join, which would otherwise wait for
// their time-out. The join must finish before the members go, because the handlers use them.
TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string TestHttpServer::url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

// Adding a path again replaces the file and starts its fault counters from zero.
void TestHttpServer::add_file(const std::string& path, std::string content, FileFaults faults) {
  std::lock_guard lock(mutex_);
  files_[path] = std::make_shared<ServedFile>(ServedFile{std::move(content), faults});
}

void TestHttpServer::add_answer(const std::string& path, int status, std::string body,
                                std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mutex_);
  answers_[path] = Answer{status, std::move(body), std::move(headers)};
}

void TestHttpServer::add_post_target(const std::string& path, int status, std::optional<std::string> reply) {
  std::lock_guard lock(mutex_);
  post_targets_[path] = {status, std::move(reply)};
}

// Returns a copy, so the caller can inspect it while the server keeps recording.
std::vector<SeenRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<SeenRequest> TestHttpServer::requests_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<SeenRequest> out;
  for (const auto& r : seen_)
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace velmor::testing
