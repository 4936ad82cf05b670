/*
 * Checks how service pack versions are parsed and compared, and how installed instances that can
 * take a service pack are found in a simulated Windows registry. The fixture's add registers one
 * instance as three registry values plus a marker file on a simulated drive. The detection test
 * fills both registry views this way and then scans them through the same os and files objects. An
 * instance is expected in the result only if its version fits the service pack and its marker
 * confirms its id.
 */
#include "engine/install/service_pack_targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/file_system.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using platform::RegistryView;

TEST(ServicePackTargetsTest, VersionTexts) {
  EXPECT_EQ(get_base_version("12.1sp2"), "12.1");
  EXPECT_EQ(get_base_version("12.1"), "12.1");
  EXPECT_EQ(get_sp_version("12.1sp2"), std::optional<long>(2));
  // No suffix counts as service pack 0, whereas a suffix that is not a number gives no value at
  // all, so the two stay distinguishable.
  EXPECT_EQ(get_sp_version("12.1"), std::optional<long>(0));
  EXPECT_EQ(get_sp_version("12.1spx"), std::nullopt);
  struct Case {
    const char* installed;
    bool valid;
  };
  // Service pack 12.1sp2 applies to 12.1 and 12.1sp1 only.
  for (const Case c : {Case{"12.1", true}, Case{"12.1sp1", true}, Case{"12.1sp2", false}, Case{"12.1sp3", false},
                       Case{"11.1", false}, Case{"12.1spx", false}})
    EXPECT_EQ(is_valid_version(c.installed, "12.1sp2"), c.valid) << c.installed;
}

// Instances registered in the simulated registry, each with its marker on a drive.
class DetectionTest : public ::testing::Test {
 protected:
  DetectionTest() : os((dir / "machine").string()), files((dir / "drives").string()) {
    std::filesystem::create_directories(dir / "machine");
  }
  // Since path and product_key are joined without a separator, path must end in a backslash. The
  // id becomes the last part of the key. The name must be a key of products, or at() throws.
  void add(RegistryView view, const std::string& path, const std::string& product_key, const std::string& id,
           const std::string& version, const std::string& name, const std::string& install_dir,
           const std::string& marker_text) {
    const std::string key = path + product_key + "\\" + id;
    os.set_registry_value(view, key, "Version", version);
    os.set_registry_value(view, key, "DisplayName", name);
    os.set_registry_value(view, key, "InstallDir", install_dir);
    const std::string marker = files.host_path(install_dir + "\\" + products.at(name));
    std::filesystem::create_directories(std::filesystem::path(marker).parent_path());
    std::ofstream(marker) << marker_text;
  }

  // Declared before os and files because both are built from paths below it, and members are
  // initialised in declaration order.
  velmor::testing::TempDir dir;
  platform::SimulatedWindowsOsServices os;
  platform::SimulatedWindowsFileSystem files;
  std::map<std::string, std::string> products = {{"lumetra", "lumetra/win/instanceguid.txt"},
                                                 {"sylvar", "lumetra/sylvar/bin/instanceguid.txt"}};
};

TEST_F(DetectionTest, ListsInstallationsThatCanTakeTheServicePack) {
  const std::string plain = "Software\\Velmor Corporation\\";
  const std::string wow = "Software\\Wow6432Node\\Velmor Corporation\\";
  // The marker matches although blanks surround the id and a second line follows it.
  add(RegistryView::view64, plain, "Lumetra", "{A}", "12.1", "lumetra", "C:\\Velmor\\12.1", " {A} \nmore");
  // Shares its directory with {A}, so the result holds one directory with two products.
  add(RegistryView::view64, plain, "Sylvar", "{B}", "12.1sp1", "sylvar", "C:\\Velmor\\12.1", "{B}\n");
  // The same instance under the 32-bit twin is listed once.
  add(RegistryView::view32, wow, "Sylvar", "{B}", "12.1sp1", "sylvar", "C:\\Velmor\\12.1", "{B}\n");
  add(RegistryView::view64, plain, "Lumetra", "{C}", "12.1sp2", "lumetra", "D:\\Already", "{C}\n");
  add(RegistryView::view64, plain, "Lumetra", "{D}", "11.1", "lumetra", "D:\\Older", "{D}\n");
  // The version would fit, but the marker holds another id, so the directory no longer belongs to
  // this instance.
  add(RegistryView::view64, plain, "Lumetra", "{E}", "12.1", "lumetra", "D:\\Moved", "{other}\n");
  add(RegistryView::view64, plain, "Lumetra", "{F}", "12.1spx", "lumetra", "D:\\Odd", "{F}\n");
  os.set_registry_value(RegistryView::view64, plain + "Lumetra\\{G}", "Version", "12.1");  // no name, no directory
  add(RegistryView::view32, wow, "Lumetra", "{H}", "12.1", "lumetra", "E:\\Wow", "{H}\n");

  const auto found = get_existing_installation_from_windows_registry(os, files, products, "12.1sp2");
  // Directories come back in lower case: C:\Velmor\12.1 is found as c:\velmor\12.1. {H} exists
  // only in the 32-bit view and is still listed.
  const DetectedInstallations expected = {{"c:\\velmor\\12.1", {"lumetra", "sylvar"}}, {"e:\\wow", {"lumetra"}}};
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace velmor
