// The installation record for both platform words: the input, split at its first
// NUL byte, is the record beside the executable and the record in the
// installation. It is read with its choices copied into the options record,
// every getter is asked about every section, the installation's record is merged
// in and the result is written to text. Throughout, the proxy password never
// reaches the text to be written, and that text reads back as it was.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/record/installation_record.h"
#include "fuzz_support.h"

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

void run(const char* platform, const std::string& other) {
  velmor::Options options;
  options.platform = platform;
  options.exe_dir = scratch().path().string();

  velmor::InstallationConfigData record(options, [] { return std::string("2024-05-17"); });
  record.read_config_file();
  for (const auto& name : record.data.section_names()) {
    for (const char* key : {"local_install", "destination_dir", "proxy_pass", "components", "instanceguid",
                            "version", "build", "PROXY_PASS", "Remove_Temp"}) {
      (void)record.get_config_data(name, key);
      (void)record.get_config_bool(name, key);
    }
    (void)record.get_components(name);
    (void)record.get_instanceguid_path(name);
    (void)record.get_instanceguid_path(name, std::string("/opt/velmor"));
  }
  (void)record.get_existing_install_ver_and_build_num();
  (void)record.get_install_directory();

  (void)record.get_installed_product();

  const std::vector<std::string> before = record.data.section_names();
  record.merge_config_data(other);
  for (const auto& name : record.data.section_names()) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    FUZZ_CHECK(!record.data.get(name, "proxy_pass"), "a merged section brought a proxy password");
  }
  record.set_installation_settings();
  std::string problem;
  const auto text = record.data.to_text(&problem);
  if (!text) return;
  const velmor::IniReadResult again = velmor::parse_ini_text(*text);
  FUZZ_CHECK(!again.ini.get(velmor::SECTION, "proxy_pass"), "the proxy password would be written:\n" + *text);
  for (const auto& section : again.ini.sections()) {
    const auto* kept = record.data.section(section.name);
    FUZZ_CHECK(kept && kept->entries == section.entries, "the record's text reads back differently");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = velmor::fuzz::as_text(data, size);
  const std::size_t cut = input.find('\0');
  const std::string beside_exe(input.substr(0, cut));
  const std::string installed(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));
  scratch().write(velmor::INI_FILE, beside_exe);
  const std::string other = scratch().write("installed.ini", installed);
  for (const char* platform : velmor::fuzz::kPlatforms) run(platform, other);
  return 0;
}
