#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/installation_error.h"

namespace velmor {

class Downloader;
class Logger;
class Parser;

// One file to download.
struct File {
  // From a catalogue `file` element: the URL is the catalogue's download base
  // joined with the element's `path` and `filename`; the local path is
  // `temp_dir`/`path`/`filename`; executable on Linux for the formats "exe" and
  // "bypass_exe". A `path` or `filename` that would place the file outside
  // `temp_dir` (absolute, or with a ".." part) throws InstallationError naming the
  // entry, before anything is written.
  File(const std::string& temp_dir, const Parser& doc, pugi::xml_node file_element, std::string_view platform);
  File(std::string url, std::string filename, std::optional<std::string> md5sum, std::uint64_t size, bool executable);

  std::string url;
  std::string filename;  // local path
  std::optional<std::string> md5sum;
  std::uint64_t size = 0;
  bool executable = false;

  // Creates the file's directory when missing (mode 0700; InstallationError when
  // it is a link or belongs to another user), downloads with retries and
  // verification, and on success gives an executable file the owner's execute
  // permission. True when the file is complete and verified.
  bool download(Downloader& downloader, Logger& logger);
};

// The files of one catalogue package, in catalogue order.
struct Package {
  std::string name;     // the package title
  std::string product;  // its product key
  std::vector<File> files;
  bool completed = false;

  // Logs "[n/total] <path>" (n from `offset`) and downloads each file in turn;
  // the first file that does not succeed ends the package. Returns `completed`.
  bool download(Downloader& downloader, Logger& logger, int offset, int total);
};

// The selected packages of one product, in selection order.
struct Product {
  std::string name;  // the product key
  std::vector<Package> packages;
  bool completed = false;
  // Why the download did not complete (the download's error, or that a file
  // could not be verified); empty while it has not failed.
  std::string failure;

  // Downloads every package, logging through `log` (wrapped in the downloader
  // logger, debug lines with the run's debug setting). A DownloadError is logged
  // and ends the product; the first package that does not complete ends it.
  // Returns `completed`.
  bool download(Downloader& downloader, const LogFunction& log);
  // The same with a logger of the caller's: a logger made without a log function
  // draws no text meter, so a window can take the lines without the console's meter.
  bool download(Downloader& downloader, Logger& logger);
};

}  // namespace velmor
