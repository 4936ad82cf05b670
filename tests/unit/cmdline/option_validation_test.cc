/*
 * Drives validate_options with hand-built Options and a context holding just the environment
 * variables a case names. The outcome shows in two places: the returned optional, empty on success
 * and otherwise the complete message, and the fields the call rewrites in the Options it was
 * given. Because the argument itself is changed, each call gets its own fresh Options.
 */
#include "engine/cmdline/option_validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

platform::Context env_of(std::map<std::string, std::string> vars) {
  return testing::context_with_environment(std::move(vars));
}

TEST(OptionValidation, ProxyTypeStrongestSchemeWinsOnlyWithAProxyHost) {
  struct Case {
    bool host, basic, digest, ntlm;
    std::optional<std::string> expected;
  };
  // A host with no scheme flag still yields basic, and with several flags ntlm beats digest, which
  // beats basic: host, digest and ntlm give "ntlm". Without a host the flags are ignored and
  // proxytype stays unset.
  const Case cases[] = {
      {true, false, false, false, "basic"},  {true, true, false, false, "basic"},
      {true, true, true, false, "digest"},   {true, false, true, true, "ntlm"},
      {true, true, true, true, "ntlm"},      {false, false, false, true, std::nullopt},
      {false, true, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Options o;
    o.gui = true;  // only the proxy rule matters here
    if (c.host) o.proxyhost = "p:8080";
    o.proxy_type_basic = c.basic;
    o.proxy_type_digest = c.digest;
    o.proxy_type_ntlm = c.ntlm;
    EXPECT_EQ(validate_options(o, env_of({})), std::nullopt);
    // The four flags print as digits, so a failure showing 1011 points to the host, digest and
    // ntlm row.
    EXPECT_EQ(o.proxytype, c.expected) << c.host << c.basic << c.digest << c.ntlm;
  }
}

TEST(OptionValidation, NetworkRunTakesTheTemporaryStoragePath) {
  Options o;
  o.install_all = true;
  o.target_dir = "/opt/x";
  EXPECT_EQ(validate_options(o, env_of({{"TEMP", "/var/cache/dl"}})), std::nullopt);
  EXPECT_FALSE(o.local_install);
  EXPECT_EQ(o.temp_dir, "/var/cache/dl");
}

TEST(OptionValidation, LocalRunKeepsItsSourceAndNeedsNoTemporaryDirectory) {
  TempDir source;
  Options o;
  o.install = {"lumetra"};
  o.installer_dir = source.str();
  o.target_dir = "/opt/x";
  EXPECT_EQ(validate_options(o, env_of({})), std::nullopt);
  EXPECT_TRUE(o.local_install);
  EXPECT_FALSE(o.temp_dir);
}

TEST(OptionValidation, TestConfigurationTurnsOnTestAndDebugMode) {
  TempDir dir;
  Options o;
  o.gui = true;
  o.test_conf = dir.write("ui.ini", "[welcome]\n").string();
  EXPECT_EQ(validate_options(o, env_of({})), std::nullopt);
  EXPECT_TRUE(o.test_mode);
  EXPECT_TRUE(o.debug);

  Options missing;
  missing.gui = true;
  // The path is built but nothing is written there, so the run is refused and test_mode must stay
  // off.
  missing.test_conf = (dir / "missing.ini").string();
  EXPECT_EQ(validate_options(missing, env_of({})),
            "Error: Please specify a valid configurations file for automated UI test.\n");
  EXPECT_FALSE(missing.test_mode);
}

TEST(OptionValidation, WizardUninstallAndStandaloneSkipTheFrontEndChecks) {
  Options dvd;
  dvd.dvd = true;
  EXPECT_EQ(validate_options(dvd, env_of({})), std::nullopt);
  EXPECT_TRUE(dvd.gui);

  Options uninstall;
  uninstall.uninstall = std::vector<std::string>{""};
  EXPECT_EQ(validate_options(uninstall, env_of({})), std::nullopt);

  Options standalone;
  standalone.standalone = true;
  standalone.install = {"devices"};
  EXPECT_EQ(validate_options(standalone, env_of({})), std::nullopt);
  EXPECT_TRUE(standalone.gui);
}

TEST(OptionValidation, WindowsTemporaryDirectoryIsCheckedAsAWindowsPath) {
  Options o;
  o.platform = "windows";
  o.install_all = true;
  o.target_dir = "c:\\velmor";
  o.temp_dir = "C:\\" + std::string(63, 'a');  // 66 characters: too long on Windows
  auto error = validate_options(o, env_of({}));
  // Stops the test before an empty optional is dereferenced below.
  ASSERT_TRUE(error);
  // The message quotes temp_dir as given, so the call must leave that field set when it fails.
  EXPECT_EQ(*error, "Error: The path name '" + *o.temp_dir +
                        "' exceeds the supported path length limit. Specify a shorter path name.");
}

}  // namespace
}  // namespace velmor
