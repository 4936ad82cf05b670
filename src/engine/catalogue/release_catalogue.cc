#include "engine/catalogue/release_catalogue.h"

#include <filesystem>

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"

namespace velmor {

namespace {

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Parser load_release_catalogue(const Options& options, const LogFunction& log) {
  const std::string path = (std::filesystem::path(options.exe_dir) / RELEASE_XML_FILE).string();
  if (!is_file(path)) throw InstallationError("Cannot find " + path, log);
  try {
    return Parser(path, options.debug);
  } catch (const CatalogueError& e) {
    throw InstallationError(format_message_text("Could not parse %s: %s", {path, e.reason()}), log);
  }
}

std::string get_release_info(const Parser& release, const std::string& name) {
  return release.get_attribute("release", name).value_or("");
}

std::string find_downloader_tool(const Options& options, const LogFunction& log) {
  const std::string name = "lumetra_dl" + std::string(exe_suffix(options.platform));
  const std::string path = (std::filesystem::path(options.exe_dir) / name).string();
  if (!is_file(path)) throw InstallationError("could not find 'lumetra_dl' executable", log);
  return path;
}

void probe_service_pack(Options& o, const LogFunction& log) {
  find_downloader_tool(o, log);
  Parser release = load_release_catalogue(o, log);
  o.is_service_pack = get_release_info(release, "patch_only");
  if (!o.is_service_pack->empty()) {
    o.update_mode = false;
    if (o.standalone) {
      o.standalone = false;
      o.gui = true;
    }
  }
}

}  // namespace velmor
