/*
 * Runs one query, download or post on a CurlTransfer prepared by the caller and turns the outcome
 * into output lines and an exit status. Failed queries and downloads pair a line on standard
 * output, for the consumer, with a readable reason on standard error; a failed post writes the
 * reason alone. A proxy has to be applied through configure_proxy before the request runs. The
 * download resumes from what is already on disk, then compares an MD5 sum gathered while the bytes
 * arrived or, where that does not cover the whole file, read back from disk.
 */
#include "commands.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/platform/download_file.h"
#include "engine/platform/native_platform.h"
#include "engine/transfer/download_name.h"
#include "engine/transfer/md5_digest.h"
#include "engine/transfer/url_join.h"

namespace velmor::lumetra_dl {

namespace {

// Codes of failures without an HTTP status (documented in --help). Those
// beginning with 4 may succeed when repeated; the consumers repeat them.
constexpr int kCodeConnect = 4001;
constexpr int kCodeTimeout = 4002;
constexpr int kCodeDropped = 4003;
constexpr int kCodeProxy = 4004;
// Reaches the output only when a mismatch could not be cured on the spot: run_download first
// repeats a resumed transfer once from the beginning.
constexpr int kCodeRangeMismatch = 4005;
constexpr int kCodeTls = 6001;
constexpr int kCodeLocalFile = 6002;
constexpr int kCodeBadRequest = 6003;
// A rejected proxy login: never repeated, since every wrong login counts towards
// locking the user's (often a domain) account.
constexpr int kCodeProxyLogin = 6004;
constexpr int kCodeTooLarge = 6005;
// Also covers exceptions that are neither transfer nor file system errors, such as the
// runtime_error of checksum_from_disk.
constexpr int kCodeOther = 6009;

constexpr std::size_t kChecksumBlock = 1 << 20;

// One output line, flushed at once: the consumer follows the lines as they come.
void put_line(const std::string& text) {
  // Written by length, so a NUL inside the text does not cut the line short.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void put_reason(const std::string& text) {
  std::fprintf(stderr, "lumetra_dl: %s\n", text.c_str());
  std::fflush(stderr);
}

// Replaces each line break character by a space, so that details from elsewhere cannot start a
// second output line that the consumer would read as a message of its own. A CR LF pair becomes
// two spaces.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// With code 4002 and details of "timed out", the output line is "DOWNLOAD_FAILED: 4002 timed out".
// Standard error gets the details with their line breaks kept. The exit status is returned so that
// callers can leave with `return fail(...)`.
int fail(int code, const std::string& details) {
  put_line("DOWNLOAD_FAILED: " + std::to_string(code) + " " + one_line(details));
  put_reason(details);
  return kExitFailure;
}

int fail_with_status(int status, const CurlTransfer& transfer) {
  // Must be asked before the general case, which prints the HTTP status as the code: a 407 begins
  // with 4 and would be repeated by the consumers, each time with the same wrong login.
  if (transfer.is_proxy_login_rejected(status))
    return fail(kCodeProxyLogin,
                "Authentication failed: the proxy rejected the login (status " + std::to_string(status) + ")");
  return fail(status, "server responded with " + std::to_string(status) + " status");
}

int fail_with_error(const CurlError& e) {
  // No default label, so a compiler can warn when a new kind is left out here; the return after
  // the switch serves values outside the enumeration.
  switch (e.kind()) {
    case CurlErrorKind::aborted:
      // An abort has its own keyword and no code, so it cannot be taken for a failure worth
      // repeating.
      put_line("DOWNLOAD_ABORT: " + one_line(e.what()));
      put_reason(e.what());
      return kExitFailure;
    case CurlErrorKind::proxy_authentication:
      return fail(kCodeProxyLogin, std::string("Authentication failed: the proxy rejected the login: ") + e.what());
    case CurlErrorKind::connect: return fail(kCodeConnect, e.what());
    case CurlErrorKind::timeout: return fail(kCodeTimeout, e.what());
    case CurlErrorKind::dropped: return fail(kCodeDropped, e.what());
    case CurlErrorKind::proxy: return fail(kCodeProxy, e.what());
    case CurlErrorKind::tls: return fail(kCodeTls, e.what());
    case CurlErrorKind::local_file: return fail(kCodeLocalFile, e.what());
    case CurlErrorKind::range_mismatch: return fail(kCodeRangeMismatch, e.what());
    case CurlErrorKind::too_large: return fail(kCodeTooLarge, e.what());
    case CurlErrorKind::bad_request: return fail(kCodeBadRequest, e.what());
    case CurlErrorKind::protocol:
    case CurlErrorKind::other: return fail(kCodeOther, e.what());
  }
  return fail(kCodeOther, e.what());
}

// `prefix` must be given in lower case, since only the characters of `text` are converted.
bool starts_with_nocase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// True when this build's libcurl cannot speak TLS and the URL needs it.
bool https_unsupported(const std::string& url) {
  // Asks the libcurl in use at run time. A URL in any letter case counts ("HTTPS:" too); one
  // without a scheme counts as not needing TLS.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return starts_with_nocase(url, "https:") && (info->features & CURL_VERSION_SSL) == 0;
}

int report_https_unsupported() {
  put_line("DOWNLOAD_HTTPS_UNSUPPORTED: this build of lumetra_dl has no TLS support");
  put_reason("the URL needs HTTPS, which this build does not support");
  return kExitFailure;
}

// Frees the handle on each way out of configure_proxy. curl_url gives null when memory runs out;
// the user checks for that, and the cleanup accepts null.
struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
};

// Returns an empty string for a part that is absent or cannot be read. libcurl allocates the text,
// so it is copied and then released with curl_free.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// MD5 of a file read from disk, with percentage lines as it goes.
std::string checksum_from_disk(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  const auto size = std::filesystem::file_size(file);
  Md5 md5;
  std::vector<char> block(kChecksumBlock);
  std::uint64_t done = 0;
  int shown = -1;
  // The last read usually comes up short and sets the end-of-file state, yet gcount still tells
  // how many bytes arrived, so they are hashed before the loop ends. A file of 2.5 MiB takes three
  // reads and prints 40, 80 and 100.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    auto n = static_cast<std::size_t>(in.gcount());
    md5.update(block.data(), n);
    done += n;
    // An empty file counts as complete, which also avoids dividing by zero.
    int percent = size == 0 ? 100 : static_cast<int>(done * 100 / size);
    if (percent != shown) put_line("CHECKSUM_PERCENTAGE:" + std::to_string(shown = percent));
  }
  // End of file also makes the stream false; only bad() tells a real read error, after which the
  // sum would cover just part of the file.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  // Needed when fewer bytes were read than the size taken at the start.
  if (shown != 100) put_line("CHECKSUM_PERCENTAGE:100");
  return md5.hexdigest();
}

}  // namespace

int report_transfer_error(const CurlError& e) { return fail_with_error(e); }

bool configure_proxy(const Arguments& args, CurlTransfer& transfer, std::string& error) {
  // Without a host nothing is set, even if a user or password was given.
  if (!args.proxyhost) return true;
  std::string text = *args.proxyhost;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  UrlHandle handle;
  if (handle.url == nullptr || curl_url_set(handle.url, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      lower(url_part(handle.url, CURLUPART_SCHEME, 0)) != "http") {
    error = "--proxyhost needs http://HOST[:PORT], not " + url_without_userinfo(*args.proxyhost);
    return false;
  }
  const std::string host = url_part(handle.url, CURLUPART_HOST, 0);
  const std::string port = url_part(handle.url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  transfer.set_proxy_host(host + ":" + port);
  // Either one is enough to turn on the login; the other is then sent as an empty string.
  if (args.proxyuser || args.proxypass) {
    transfer.set_proxy_username(args.proxyuser.value_or(""));
    transfer.set_proxy_password(args.proxypass.value_or(""));
    transfer.set_proxy_type(PROXY_ANY);
  }
  return true;
}

int run_query(const Arguments& args, CurlTransfer& transfer) {
  if (https_unsupported(args.url)) return report_https_unsupported();
  try {
    auto answer = transfer.fetch_url(args.url);
    // Only 200 counts, so standard output holds either a full answer or a failure line.
    if (answer.status != 200) return fail_with_status(answer.status, transfer);
    // The body exactly as it came: no line break is added.
    std::fwrite(answer.body.data(), 1, answer.body.size(), stdout);
    std::fflush(stdout);
    return kExitSuccess;
  } catch (const CurlError& e) {
    return fail_with_error(e);
  } catch (const std::exception& e) {
    return fail(kCodeOther, e.what());
  }
}

int run_download(const Arguments& args, CurlTransfer& transfer) {
  if (https_unsupported(args.url)) return report_https_unsupported();
  auto name = download_name_of(args.url, get_platform());
  if (!name) return fail(kCodeBadRequest, "the URL names no file to download: " + url_without_userinfo(args.url));
  const std::filesystem::path dir = args.destination;
  const std::filesystem::path file = dir / *name;
  try {
    try {
      platform::prepare_download_directory(dir.string());
    } catch (const platform::DownloadFileError& e) {
      return fail(kCodeLocalFile, e.what());
    }
    // Looked at without following a link: a planted link is refused, not resumed into.
    std::optional<std::uint64_t> on_disk;
    try {
      on_disk = platform::existing_download_size(file.string());
    } catch (const platform::DownloadFileError& e) {
      return fail(kCodeLocalFile, e.what());
    }
    // A missing file and an empty one both give 0 and are fetched from the start, without a resume
    // point.
    std::uint64_t base = on_disk.value_or(0);

    // Percentages of the bytes really on disk: the layer counts only what it has
    // written, and tells when an answer starts the file over.
    int shown = -1;
    // `total` and `now` concern this transfer only, so the bytes already on disk are added to
    // both. With 30 MB on disk, 70 MB to come and 14 MB received, the line says 44. While the
    // total is unknown nothing is printed.
    transfer.set_progress_callback([&](std::int64_t total, std::int64_t now, std::int64_t, std::int64_t) {
      if (total <= 0) return;
      auto whole = base + static_cast<std::uint64_t>(total);
      auto have = base + static_cast<std::uint64_t>(now);
      int percent = static_cast<int>(std::min<std::uint64_t>(100, have * 100 / whole));
      if (percent != shown) put_line("DOWNLOAD_PERCENTAGE:" + std::to_string(shown = percent));
    });
    // If the server sends the whole file despite the resume request, the old bytes no longer
    // count. Keeping a base of 30 MB would show 50 instead of 35 percent after 35 of 100 MB.
    transfer.set_file_restart_callback([&] { base = 0; });
    const bool verify = args.md5sum.has_value();
    StreamingFileDigest digest;
    std::optional<std::uint64_t> resume_point;
    if (base > 0) resume_point = base;
    int status = 0;
    try {
      status = transfer.download_url(args.url, file, resume_point, verify ? &digest : nullptr);
    } catch (const CurlError& e) {
      // Without a resume point there is nothing to start over from, so the error goes to the outer
      // handlers, as does any error of the second attempt below.
      if (e.kind() != CurlErrorKind::range_mismatch || !resume_point) throw;
      // The partial file did not fit the server's file and has been discarded:
      // fetch the whole file once, now, instead of leaving that to a repeat.
      put_reason(e.what());
      base = 0;
      status = transfer.download_url(args.url, file, std::nullopt, verify ? &digest : nullptr);
    }
    // Both callbacks refer to local variables of this function and must not be called after it
    // returns.
    transfer.set_progress_callback(nullptr);
    transfer.set_file_restart_callback(nullptr);
    // 416 means that the requested range starts at or past the end of the file, as when an earlier
    // run had already completed it. It is no failure here: the MD5 check, if requested, decides.
    if (status != 200 && status != 206 && status != 416) return fail_with_status(status, transfer);
    // The callback may never have reached 100, for instance when the size was unknown or no bytes
    // were left to fetch.
    if (shown != 100) put_line("DOWNLOAD_PERCENTAGE:100");
    put_line("DOWNLOAD_COMPLETE");

    if (!verify) {
      put_reason("no MD5 sum given: " + file.string() + " was not verified");
      return kExitSuccess;
    }
    std::string actual;
    // The streamed sum is used only if it belongs to this file and covers as many bytes as are now
    // on disk; with 70 of 100 MB covered, the file is read again.
    if (digest.file() == file && digest.covered() == platform::existing_download_size(file.string()).value_or(0)) {
      actual = digest.hexdigest();
      put_line("CHECKSUM_PERCENTAGE:100");
    } else {
      actual = checksum_from_disk(file);
    }
    // Compared as text, so the expected digest must have the same letter case as hexdigest
    // produces.
    if (actual == *args.md5sum) {
      put_line("CHECKSUM_COMPLETE");
      return kExitSuccess;
    }
    put_line("DOWNLOAD_CORRUPTED");
    std::error_code ec;
    // A corrupt file left here would become the resume point of the next run. The error_code form
    // does not throw, so a failed removal only changes the reason.
    std::filesystem::remove(file, ec);
    put_reason("md5sum " + actual + " of file '" + file.string() + "' does not match expected value " +
               *args.md5sum + (ec ? "; it could not be removed: " + ec.message()
                                  : "; it was removed so that the next attempt downloads it afresh"));
    return kExitFailure;
  } catch (const CurlError& e) {
    return fail_with_error(e);
  } catch (const platform::DownloadFileError& e) {
    return fail(kCodeLocalFile, e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    return fail(kCodeLocalFile, e.what());
  } catch (const std::system_error& e) {
    return fail(kCodeLocalFile, e.what());
  } catch (const std::exception& e) {
    return fail(kCodeOther, e.what());
  }
}

// Failures print nothing on standard output, which carries the reply body alone; there are no
// codes here.
int run_post(const Arguments& args, CurlTransfer& transfer) {
  if (https_unsupported(args.url)) {
    put_reason("the URL needs HTTPS, which this build does not support");
    return kExitFailure;
  }
  try {
    std::string body;
    // Without a post file, or with an empty one, the request is sent with an empty body.
    if (args.postfile) {
      std::ifstream in(*args.postfile, std::ios::binary);
      if (!in) {
        put_reason("cannot read " + *args.postfile);
        return kExitFailure;
      }
      std::ostringstream text;
      text << in.rdbuf();
      body = text.str();
    }
    auto answer = transfer.post_url(args.url, body);
    if (answer.status != 200 && answer.status != 201 && answer.status != 206) {
      put_reason(transfer.is_proxy_login_rejected(answer.status)
                     ? "Authentication failed: the proxy rejected the login (status " + std::to_string(answer.status) + ")"
                     : "server responded with " + std::to_string(answer.status) + " status");
      return kExitFailure;
    }
    std::fwrite(answer.body.data(), 1, answer.body.size(), stdout);
    std::fflush(stdout);
    return kExitSuccess;
  } catch (const std::exception& e) {
    put_reason(e.what());
    return kExitFailure;
  }
}

}  // namespace velmor::lumetra_dl
