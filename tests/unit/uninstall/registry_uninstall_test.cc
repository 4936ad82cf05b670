// The Windows removal of one product, over the simulated registry and process list.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/file_system.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "engine/uninstall/process_program_runner.h"
#include "engine/uninstall/uninstall_names.h"
#include "engine/uninstall/uninstaller.h"
#include "installation_fixture.h"
#include "support/scripted_program.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using platform::RegistryView;
using platform::SimulatedWindowsOsServices;
using testing::InstallationFixture;
using testing::ScriptedRunner;
using testing::ScriptedUserInterface;

// Both the text of the marker file and the last part of the registry keys below. The tests write
// it to the marker with trailing blanks and a line ending, so a successful lookup also shows that
// these are stripped before the key is built.
constexpr const char* GUID = "{4F1C2D3E-0000-1111-2222-333344445555}";
constexpr const char* NATIVE = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* WOW = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The form the silent run depends on: a quoted program path, then /D= with the directory. The
// expected command has /S placed before /D=; a string without /D= is expected to run as it stands.
constexpr const char* COMMAND = "\"C:\\Velmor\\Uninstall Lumetra.exe\" /D=C:\\velmor\\lumetra";

// Who removes the marker file.
enum class Remover { uninstaller, helper, nobody };

// Runs an Uninstaller with its outside world replaced: registry and process list are simulated,
// the user interface is scripted and waiting is recorded instead of done. The marker and product
// files are real files below the test's temporary directory.
class RegistryUninstallTest : public ::testing::Test, public InstallationFixture {
 protected:
  RegistryUninstallTest() {
    fs::create_directories(dir / "sim");
    os = std::make_shared<SimulatedWindowsOsServices>((dir / "sim").string());
    options.platform = "windows";
    logger.set_debug_mode(true);
  }

  std::string marker() const { return in_target("lumetra/linux/instanceguid.txt"); }

  // Takes os and on_sleep as they are at the time of the call, so a test must set both up before
  // it. The runner is borrowed by pointer and has to outlive the call.
  std::pair<bool, std::string> uninstall(const std::string& version, ProgramRunner& runner) {
    UninstallHost host;
    host.context.os = os;
    host.context.files = testing::windows_machine_files((dir / "sim/drives").string());
    host.ui = &ui;
    host.runner = &runner;
    // Returns at once instead of waiting, and lets the test change the process list between two
    // looks at it. The check is needed because calling an empty std::function throws, and a test
    // may leave on_sleep unset.
    host.context.sleep = [this](std::chrono::milliseconds duration) {
      sleeps.push_back(duration);
      if (on_sleep) on_sleep();
    };
    Uninstaller uninstaller(options, "lumetra", version, target(), logger, nullptr, FrontEnd::wizard, host);
    return uninstaller.uninstall();
  }

  std::shared_ptr<SimulatedWindowsOsServices> os;
  ScriptedUserInterface ui;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> on_sleep;
};

TEST_F(RegistryUninstallTest, FindsRunsAndWaitsForTheProductsUninstaller) {
  struct Case {
    std::string name;
    std::string version;
    RegistryView view;
    std::string key;      // where the uninstall string is registered; empty: nowhere
    std::string command;  // its value
    ProgramRun run;
    // With 3, three looks find the helper and three waits of one second follow; with 0 no wait is
    // expected at all.
    int helper_polls;     // looks at the process list that still find "Au_.exe"
    Remover remover;
    bool write_marker;
    // Expected:
    bool ok;
    // The exact command line handed to the runner. No value means that the removal must fail
    // before anything is started.
    std::optional<std::string> ran;
    // Text that the console must contain. An empty string is found in any output, so those rows
    // check nothing here.
    std::string logged;
  };
  const std::string silent = "\"C:\\Velmor\\Uninstall Lumetra.exe\" /S /D=C:\\velmor\\lumetra";
  const ProgramRun started{true, 0, ""};
  // The rows cover both registry views, the extra subkey of 10.0, and failures before, during and
  // after the run. The 10.0 row without its subkey must fail although the plain key exists: there
  // is no fallback to it. Exit status 0 alone is not success either, because the marker has to be
  // gone as well.
  const Case cases[] = {
      {"native key, 32-bit view", "12.1", RegistryView::view32, NATIVE + std::string(GUID), COMMAND,
       started, 0, Remover::uninstaller, true, true, silent, "Uninstall string : " + std::string(COMMAND)},
      {"Wow6432Node key, 64-bit view", "12.1", RegistryView::view64, WOW + std::string(GUID), COMMAND,
       started, 0, Remover::uninstaller, true, true, silent, "--> \\Software\\Wow6432Node"},
      {"10.0 subkey with a service-pack version", "10.0 SP1", RegistryView::view32,
       NATIVE + std::string("Lumetra  10.0 SP1\\") + GUID, COMMAND, started, 0, Remover::uninstaller,
       true, true, silent, "Lumetra  10.0 SP1\\" + std::string(GUID)},
      {"10.0 installation registered without its subkey", "10.0", RegistryView::view32,
       NATIVE + std::string(GUID), COMMAND, started, 0, Remover::uninstaller, true, false, std::nullopt,
       "Failed to find the uninstall string from given GUID."},
      {"nothing registered", "12.1", RegistryView::view32, "", "", started, 0, Remover::uninstaller, true,
       false, std::nullopt, "Failed to find the uninstall string from given GUID."},
      {"a string without /D= runs unchanged", "12.1", RegistryView::view32, NATIVE + std::string(GUID),
       "C:\\Velmor\\uninst.exe", started, 0, Remover::uninstaller, true, true, "C:\\Velmor\\uninst.exe", ""},
      {"no marker file", "12.1", RegistryView::view32, NATIVE + std::string(GUID), COMMAND, started, 0,
       Remover::uninstaller, false, false, std::nullopt, "Instanceguid file does not exist."},
      {"the uninstaller cannot start", "12.1", RegistryView::view32, NATIVE + std::string(GUID), COMMAND,
       ProgramRun{false, 0, "no such program"}, 0, Remover::nobody, true, false, silent, "no such program"},
      {"the uninstaller fails", "12.1", RegistryView::view32, NATIVE + std::string(GUID), COMMAND,
       ProgramRun{true, 2, ""}, 0, Remover::nobody, true, false, silent, "ended with status 2"},
      {"exit 0 but the marker stays", "12.1", RegistryView::view32, NATIVE + std::string(GUID), COMMAND,
       started, 0, Remover::nobody, true, false, silent, "Instanceguid file still exists"},
      {"the helper removes the product after the uninstaller ended", "12.1", RegistryView::view32,
       NATIVE + std::string(GUID), COMMAND, started, 3, Remover::helper, true, true, silent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced before uninstall() copies the pointer into the host. The lambdas below reach the
    // object through the member, so they change the same process list that the uninstaller looks
    // at.
    os = std::make_shared<SimulatedWindowsOsServices>((dir / "sim").string());
    console.str("");
    sleeps.clear();
    ui = ScriptedUserInterface();
    // Rows with Remover::nobody leave their marker behind; without this it would still be there
    // for a row that expects none.
    fs::remove_all(dir / "target");
    if (c.write_marker) dir.write("target/lumetra/linux/instanceguid.txt", std::string(GUID) + "  \r\n");
    if (!c.key.empty()) os->set_registry_value(c.view, c.key, "UninstallString", c.command);
    // An unrelated program runs throughout and must not be waited for: rows without a helper
    // expect no sleep.
    os->set_running_programs({{10, "explorer.exe", ""}});

    ScriptedRunner runner;
    runner.result = c.run;
    int polls_left = c.helper_polls;
    // Acts while the uninstaller is "running". With a helper, the program list gains "Au_.exe"
    // before the run returns, so the first look afterwards already finds it.
    runner.on_run = [&] {
      if (c.remover == Remover::uninstaller) fs::remove(marker());
      if (polls_left > 0) os->set_running_programs({{10, "explorer.exe", ""}, {11, "Au_.exe", ""}});
    };
    // Called once per wait. Starting from 3, the first two calls count down to 2 and 1 and change
    // nothing; the third reaches 0, ends the helper and removes the marker. Checking the marker
    // before the helper has ended would therefore report a failure.
    on_sleep = [&] {
      if (--polls_left > 0) return;
      os->set_running_programs({{10, "explorer.exe", ""}});
      if (c.remover == Remover::helper) fs::remove(marker());
    };

    const auto [ok, text] = uninstall(c.version, runner);
    EXPECT_EQ(ok, c.ok);
    // The caller gets the same message whatever went wrong; the particular cause is looked for in
    // the console below. The product directory is joined with a backslash even though the target
    // path comes from the test machine.
    EXPECT_EQ(text, ok ? "" : format_message("uninstall_failed2", {"Lumetra Subscription Edition",
                                                                  target() + "\\lumetra"}));
    if (c.ran) {
      EXPECT_EQ(runner.commands, std::vector<std::string>{*c.ran});
    } else {
      EXPECT_TRUE(runner.commands.empty());
    }
    // The vector holds helper_polls copies of one second, so this checks both the number of waits
    // and their length.
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(c.helper_polls, std::chrono::seconds(1)));
    if (c.ran) {
      ASSERT_EQ(ui.busy_notices.size(), 1u);
      std::vector<int> values;
      // The notice moves by 10 per wait, giving 10, 20, 30 for three polls and no values when
      // there is no helper. It must be closed after a failed run too.
      for (int i = 1; i <= c.helper_polls; ++i) values.push_back(10 * i);
      EXPECT_EQ(ui.busy_notices[0]->values, values);
      EXPECT_TRUE(ui.busy_notices[0]->closed);
    }
    EXPECT_NE(console.str().find(c.logged), std::string::npos) << console.str();
  }
}

// Uses a real process to check what the scripted runner cannot: how the command string is split
// into arguments. The program's directory has a space in its name, so the quotes must keep the
// path together.
TEST_F(RegistryUninstallTest, RunsTheRegisteredUninstallerAsARealChildProgram) {
  const std::string args = (dir / "args.txt").string();
  const std::string script =
      testing::scripted_program(dir, "Velmor Uninstall/uninstall", {"args " + args, "remove " + marker()});
  dir.write("target/lumetra/linux/instanceguid.txt", std::string(GUID) + "\n");
  dir.write("target/orvikeds/bin/eclipse_orvik/p2/x", "eclipse state");
  os->set_registry_value(RegistryView::view32, NATIVE + std::string(GUID), "UninstallString",
                        "\"" + script + "\" /D=" + target() + "\\lumetra");
  ProcessProgramRunner runner;
  const auto [ok, text] = uninstall("12.1", runner);
  EXPECT_TRUE(ok) << text << console.str();
  // The program writes one argument per line, so /S and /D= must arrive as two separate arguments
  // in this order.
  EXPECT_EQ(testing::read_file(args), "/S\n/D=" + target() + "\\lumetra\n");
  EXPECT_FALSE(fs::exists(dir / "target/orvikeds/bin/eclipse_orvik/p2"));  // the Eclipse state goes too
}

TEST(UninstallNamesTest, Release100AndItsRegistrySubkeys) {
  // The accepted versions start with "10", any one character and "0", which is why "1000" and
  // "10_0" pass. "100" is too short, and "9.10.0" has the sequence but not at its start.
  for (const char* version : {"10.0", "10.0 SP2", "10.0.1", "1000", "10_0"})
    EXPECT_TRUE(is_tavrel_100(version)) << version;
  for (const char* version : {"12.1", "10.1", "100", "", "9.10.0", "11.0"})
    EXPECT_FALSE(is_tavrel_100(version)) << version;

  // These strings become part of a registry key, so spacing counts, including the two blanks after
  // "Lumetra". The service pack stays in the name and the edition follows it, while the sylvar
  // name carries no version. A product without such a subkey gives no value.
  EXPECT_EQ(get_10_0_registry_subkey("lumetra", "10.0"), "Lumetra  10.0");
  EXPECT_EQ(get_10_0_registry_subkey("lumetra_free", "10.0 SP1"), "Lumetra  10.0 SP1 Web Edition");
  EXPECT_EQ(get_10_0_registry_subkey("sylvar", "10.0"), "Velmor Sylvar Advanced BlockSet");
  EXPECT_EQ(get_10_0_registry_subkey("travik_vse", "10.0"), "Travik-Velmor 6.5e (Lumetra 10.0) Starter Edition");
  EXPECT_EQ(get_10_0_registry_subkey("programmer", "10.0"), "Lumetra  10.0 Programmer and Wardrel");
  EXPECT_EQ(get_10_0_registry_subkey("devices", "10.0"), std::nullopt);
}

}  // namespace
}  // namespace velmor
