// The installation record for both platform words: the input, split at its first
// NUL byte, is the record beside the executable and the record in the
// installation. It is read with its choices copied into the options record,
// every getter is asked about every section, the installation's record is merged
// in and the result is written to text. Throughout, the proxy password never
// reaches the text to be written, and that text reads back as it was.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/context.h"
#include "engine/record/installation_record.h"
#include "fuzz_support.h"

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

// Both records sit in the executable's directory: on Linux a directory of the
// scratch area, on Windows "D:\\setup" of a simulated machine kept there too.
struct Machine {
  const char* platform;
  velmor::platform::Context context;
  std::string exe_dir;
  std::filesystem::path exe_dir_on_disk;
  std::string separator;
};

const std::vector<Machine>& machines() {
  static const std::vector<Machine> all = [] {
    const auto& root = scratch().path();
    std::vector<Machine> m;
    const velmor::Environment no_environment = [](const std::string&) { return std::nullopt; };
    velmor::platform::Context linux_context = velmor::platform::native_context();
    linux_context.today = [] { return std::string("2024-05-17"); };
    m.push_back({"linux", linux_context, (root / "linux").string(), root / "linux", "/"});
    velmor::platform::Context windows_context =
        velmor::platform::simulated_windows_context((root / "windows").string(), no_environment);
    windows_context.today = [] { return std::string("2024-05-17"); };
    m.push_back({"windows", windows_context, "D:\\setup", root / "windows" / "drives" / "D" / "setup", "\\"});
    for (const auto& each : m) std::filesystem::create_directories(each.exe_dir_on_disk);
    return m;
  }();
  return all;
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void run(const Machine& machine, std::string_view beside_exe, std::string_view installed) {
  write_file(machine.exe_dir_on_disk / velmor::INI_FILE, beside_exe);
  write_file(machine.exe_dir_on_disk / "installed.ini", installed);
  const std::string other = machine.exe_dir + machine.separator + "installed.ini";

  velmor::Options options;
  options.platform = machine.platform;
  options.exe_dir = machine.exe_dir;
  velmor::InstallationConfigData record(options, machine.context);
  record.read_config_file();
  FUZZ_CHECK(!options.proxypass || velmor::decode_base64(*record.data.get(velmor::SECTION, "proxy_pass")),
             "a proxy password that is not Base64 was taken");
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
  const std::string_view beside_exe = input.substr(0, cut);
  const std::string_view installed = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  for (const Machine& machine : machines()) run(machine, beside_exe, installed);
  return 0;
}
