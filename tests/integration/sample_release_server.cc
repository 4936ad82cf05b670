/*
 * Builds a sample release whose documents name the loopback test server, then loads that server
 * from the release's document root. The constructor works in a fixed order: build, redirect the
 * statistics addresses, register files and report answers, copy the programs. Later calls read the
 * same document root, so a file's original answer can be put back.
 */
#include "integration/sample_release_server.h"

#include <fstream>

#include "support/child_run.h"

namespace velmor::testing {

namespace fs = std::filesystem;

void replace_in_file(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again: turning "a" into "aa" moves `at` from 0 to 2.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

SampleReleaseServer::SampleReleaseServer() {
  const std::string base = server_.url("");
  const auto built =
      run_child({VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release().string(), "--base-url", base});
  if (built.status != 0) {
    error_ = "the sample release was not built: " + built.err;
    return;
  }
  const fs::path htdocs = release() / "htdocs";
  replace_in_file(release() / "installer/velmor_installer_linux.xml", "https://stats.velmor.example", base);
  // Edited before the loop below reads the file, or the server would hand out the old address.
  // `relative_path` drops the leading slash, because joining an absolute path would discard
  // `htdocs`.
  replace_in_file(htdocs / fs::path(CATALOGUE_PATH).relative_path(), "https://stats.velmor.example", base);
  for (const auto& entry : fs::recursive_directory_iterator(htdocs)) {
    if (!entry.is_regular_file()) continue;
    server_.add_file("/" + fs::relative(entry.path(), htdocs).string(), read_file(entry.path()));
  }
  // The catalogue is asked for with a query after a slash.
  server_.add_file(std::string(CATALOGUE_PATH) + "/", read_file(htdocs / fs::path(CATALOGUE_PATH).relative_path()));
  server_.add_post_target(FAILURE_REPORT, 200, "report_failure_ok");
  server_.add_post_target(SUCCESS_REPORT, 200, "report_success_ok");
  const fs::path bin = VELMOR_BIN_DIR;
  for (const char* program : {"velmor_installer_cmd", "lumetra_dl"})
    fs::copy_file(bin / program, release() / "installer" / program);
}

std::string SampleReleaseServer::served(const std::string& relative) const {
  return read_file(release() / "htdocs" / fs::path(file_url(relative)).relative_path());
}

void SampleReleaseServer::restore(const std::string& relative) { server_.add_file(file_url(relative), served(relative)); }

}  // namespace velmor::testing
