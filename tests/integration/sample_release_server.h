#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "integration/test_http_server.h"
#include "support/temp_dir.h"

namespace velmor::testing {

// The sample release built for a test server on loopback, for tests that run the
// built command-line installer end to end: its catalogue names the server for
// downloads and reports, the server holds every file of the release's document
// root and answers the statistics reports, and the installer directory holds
// copies of the built installer and downloader tool.
class SampleReleaseServer {
 public:
  static constexpr const char* CATALOGUE_PATH = "/tavrel/12.1/177/catalogue";
  static constexpr const char* DOWNLOAD_PATH = "/tavrel/12.1/177/linux/";
  static constexpr const char* LUMETRA_SETUP = "lumetra/LumetraSetup-12.1.0.177-linux.run";
  static constexpr const char* FAILURE_REPORT = "/installer/report/failure/";
  static constexpr const char* SUCCESS_REPORT = "/installer/report/success/";

  // Builds the release; `error()` says what went wrong, empty when it is ready.
  SampleReleaseServer();

  const std::string& error() const { return error_; }
  TestHttpServer& server() { return server_; }
  std::filesystem::path release() const { return dir_.path() / "release"; }
  std::filesystem::path installer() const { return release() / "installer" / "velmor_installer_cmd"; }
  std::filesystem::path source() const { return release() / "source" / "linux"; }
  // The served path of a file of the release, relative to the download directory.
  static std::string file_url(const std::string& relative) { return std::string(DOWNLOAD_PATH) + relative; }
  // The bytes of a file of the release as served.
  std::string served(const std::string& relative) const;
  // Serves the release's own bytes of the file again, without faults.
  void restore(const std::string& relative);

 private:
  TestHttpServer server_;
  TempDir dir_;
  std::string error_;
};

// Replaces every `from` in the file with `to`.
void replace_in_file(const std::filesystem::path& path, const std::string& from, const std::string& to);

}  // namespace velmor::testing
