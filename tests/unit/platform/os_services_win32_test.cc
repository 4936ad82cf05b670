// The Windows services against the real system calls (run under Wine on the build
// machine): what the simulated Windows of the other tests promises, the real one keeps.

#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "engine/platform/os_services.h"
#include "engine/platform/processes_win32.h"
#include "engine/platform/shell_win32.h"
#include "engine/platform/system_facts_win32.h"
#include "engine/platform/win32_support.h"
#include "engine/platform/windows_command_line.h"
#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A key below HKEY_LOCAL_MACHINE\SOFTWARE that only this test process uses, written
// in both views and removed again.
class RegistryFixture : public ::testing::Test {
 protected:
  // The process id keeps runs at the same time apart. "SOFTWARE\" has nine characters, so
  // key.substr(9) gives the name below it, such as "Velmor Test 1234".
  const std::string key = "SOFTWARE\\Velmor Test " + std::to_string(GetCurrentProcessId());

  // GoogleTest calls this even after a failed assertion in the test body, so the keys do not pile
  // up in the registry. The result of the deletion is ignored, as a test need not have written to
  // both views.
  void TearDown() override {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY software = nullptr;
      // RegDeleteTreeW has no parameter for the view, so the view is chosen when the parent key is
      // opened and carried by its handle.
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS) {
        RegDeleteTreeW(software, win32::widen(key.substr(9)).c_str());
        RegCloseKey(software);
      }
    }
  }

  // Creates the key with any missing parents, or opens it if it exists, and sets one value. The
  // size is in bytes. A failed ASSERT leaves only this helper, not the test that called it.
  void write(REGSAM view, const std::string& subkey, const std::string& name, DWORD type, const void* data,
             DWORD size) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::widen(subkey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, win32::widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }
  void write_text(REGSAM view, const std::string& subkey, const std::string& name, const std::string& value) {
    const std::wstring wide = win32::widen(value);
    // The size of a REG_SZ value includes the terminating zero: "Old" is stored as (3 + 1) * 2 = 8
    // bytes.
    write(view, subkey, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
};

// Writes through the plain registry calls and reads through the service, so an error made the same
// way in writing and reading cannot hide.
TEST_F(RegistryFixture, ReadsEachViewWithItsOwnValuesAndTheRedirectedNames) {
  auto os = make_native_os_services();
  const std::string guid = "{5e1f8a2c-0000-4000-8000-000000000001}";
  write_text(KEY_WOW64_64KEY, key + "\\" + guid, "UninstallString", "C:\\Velmor\\lumetra\\uninstall.exe /D=C:\\Velmor");
  // An empty value name addresses the default value of the key. The non-ASCII texts check the way
  // from UTF-8 to UTF-16 and back.
  write_text(KEY_WOW64_64KEY, key + "\\Übersicht", "", "default \xE2\x80\x93 \xC3\xBC");  // "–", "ü"
  write_text(KEY_WOW64_32KEY, key + "\\Old", "DisplayName", "Lumetra  10.0");
  const DWORD size = 3010;
  write(KEY_WOW64_64KEY, key, "EstimatedSize", REG_DWORD, &size, sizeof size);

  // The value was written as "UninstallString"; the lower-case name must find it all the same.
  EXPECT_EQ(os->registry_value(RegistryView::view64, key + "\\" + guid, "uninstallstring"),
            "C:\\Velmor\\lumetra\\uninstall.exe /D=C:\\Velmor");
  // The bytes C3 9C are "Ü" in UTF-8. The literal is split after them because the "b" and "e" that
  // follow are hexadecimal digits and would be read as part of the escape.
  EXPECT_EQ(os->registry_value(RegistryView::view64, key + "\\\xC3\x9C" "bersicht", ""),
            "default \xE2\x80\x93 \xC3\xBC");
  // A REG_DWORD is returned as decimal text, in the same string type as a REG_SZ.
  EXPECT_EQ(os->registry_value(RegistryView::view64, key, "EstimatedSize"), "3010");
  // The key texts of the uninstall search begin with a backslash.
  EXPECT_EQ(os->registry_value(RegistryView::view64, "\\" + key + "\\" + guid, "UninstallString").has_value(), true);
  // A missing value in an existing key and a missing key give the same empty result.
  EXPECT_EQ(os->registry_value(RegistryView::view64, key + "\\" + guid, "Missing"), std::nullopt);
  EXPECT_EQ(os->registry_value(RegistryView::view64, key + "\\None", "UninstallString"), std::nullopt);

  // The views are apart; the 64-bit view sees the 32-bit one below Wow6432Node.
  EXPECT_EQ(os->registry_value(RegistryView::view32, key + "\\" + guid, "UninstallString"), std::nullopt);
  EXPECT_EQ(os->registry_value(RegistryView::view32, key + "\\Old", "DisplayName"), "Lumetra  10.0");
  // Drops "SOFTWARE\" from the key so that Wow6432Node can be put between the two parts.
  const std::string redirected = "SOFTWARE\\Wow6432Node\\" + key.substr(9) + "\\Old";
  EXPECT_EQ(os->registry_value(RegistryView::view64, redirected, "DisplayName"), "Lumetra  10.0");

  // Names come without their parent path, and their order is left open. The value written directly
  // to the key must not appear among them.
  EXPECT_THAT(os->registry_subkeys(RegistryView::view64, key),
              UnorderedElementsAre(guid, "\xC3\x9C" "bersicht"));
  EXPECT_THAT(os->registry_subkeys(RegistryView::view32, key), ElementsAre("Old"));
  EXPECT_TRUE(os->registry_subkeys(RegistryView::view64, key + "\\None").empty());
}

// Works in the real Start menu of all users, so the account that runs it needs the right to write
// there.
TEST(WindowsShellTest, MakesAShortcutInTheAllUsersStartMenuAndReadsItBack) {
  auto os = make_native_os_services();
  const std::optional<std::string> programs = os->special_folder("AllUsersPrograms");
  ASSERT_TRUE(programs.has_value());
  ASSERT_TRUE(std::filesystem::is_directory(win32::widen(*programs)));
  ASSERT_TRUE(os->special_folder("AllUsersDesktop").has_value());
  EXPECT_EQ(os->special_folder("NoSuchFolder"), std::nullopt);

  // The process id makes the folder name this run's own, so removing it at the end touches no
  // other entries.
  const std::string folder = *programs + "\\Velmor Test " + std::to_string(GetCurrentProcessId());
  const std::string link = folder + "\\Modify Velmor Tavrel Suite 12.1 \xC3\xBC.lnk";
  // As in the shell, the folder must exist.
  EXPECT_FALSE(os->create_shortcut(link, "C:\\Velmor\\installer\\velmor_installer_gui.exe", " --gui --update",
                                   "C:\\Velmor\\installer"));
  std::filesystem::create_directory(win32::widen(folder));
  // The folder exists by now, so what is refused here is the line break in the arguments.
  EXPECT_FALSE(os->create_shortcut(link, "C:\\x.exe", "a\r\nb", "C:\\"));
  ASSERT_TRUE(os->create_shortcut(link, "C:\\Velmor\\installer\\velmor_installer_gui.exe", " --gui --update",
                                  "C:\\Velmor\\installer"));

  // A real shell link: header size 0x4C and the link class id.
  std::ifstream in(std::filesystem::path(win32::widen(link)), std::ios::binary);
  // Twenty bytes hold the four-byte header size and the sixteen-byte class id. Both start in
  // little-endian order: 4C 00 00 00, then 01 14 02 00. The buffer is zeroed, so a failed read
  // fails the checks instead of comparing random bytes.
  char header[20] = {};
  in.read(header, sizeof header);
  EXPECT_EQ(header[0], 0x4C);
  EXPECT_EQ(static_cast<unsigned char>(header[4]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(header[5]), 0x14);
  EXPECT_EQ(static_cast<unsigned char>(header[6]), 0x02);
  // Closed before the folder is removed, since Windows may refuse to delete a file that is still
  // open.
  in.close();

  const std::optional<ShellShortcut> shortcut = load_shell_shortcut(link);
  ASSERT_TRUE(shortcut.has_value());
  EXPECT_EQ(shortcut->target, "C:\\Velmor\\installer\\velmor_installer_gui.exe");
  // The blank at the start of the arguments must survive the round trip; nothing is trimmed.
  EXPECT_EQ(shortcut->arguments, " --gui --update");
  EXPECT_EQ(shortcut->working_dir, "C:\\Velmor\\installer");
  EXPECT_EQ(load_shell_shortcut(folder + "\\none.lnk"), std::nullopt);
  std::filesystem::remove_all(win32::widen(folder));
}

TEST(WindowsProcessTest, ListsItsOwnProcessByExecutableName) {
  auto os = make_native_os_services();
  // The expected name is taken from the running module, so this test does not depend on how the
  // binary is called.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string name = win32::narrow(std::filesystem::path(self).filename().wstring());
  const auto programs = os->running_programs();
  const auto found = std::find_if(programs.begin(), programs.end(), [](const RunningProgram& program) {
    return program.pid == static_cast<int>(GetCurrentProcessId());
  });
  ASSERT_NE(found, programs.end());
  EXPECT_EQ(found->name, name);
  // Only the stem is sought, because a program can be started without its extension in the command
  // line.
  EXPECT_THAT(found->command_line, HasSubstr(std::filesystem::path(name).stem().string()));
}

// Joins the arguments into one command line and lets Windows split it again; the list must come
// back unchanged, in number and in content.
TEST(WindowsProcessTest, QuotedArgumentsComeBackWhole) {
  // Backslashes are special only before a quote. "C:\dir with blank\" needs quotes for its blanks,
  // so its last backslash must be doubled, or it would escape the closing quote and swallow the
  // next argument. The empty argument survives only as a pair of quotes. The percent sign,
  // ampersand and caret mean nothing to this parser and must come back as they are.
  const std::vector<std::string> argv = {
      "C:\\Program Files\\Velmor\\setup.exe", "", "plain", "two words", "tab\there", "say \"hi\"",
      "C:\\dir with blank\\", "back\\\\slashes\\\\\"quote", "\\\\server\\share\\x", "%PATH%", "a&b|c^d",
      "\xC3\xBC\xE2\x80\x93"};
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(win32::widen(windows_command_line(argv)).c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(win32::narrow(parsed[i]));
  // CommandLineToArgvW returns the pointers and texts in one block, so a single LocalFree releases
  // it, after the texts have been copied.
  LocalFree(parsed);
  EXPECT_EQ(back, argv);
}

TEST(WindowsProcessTest, RunsACommandLineAndCapturesItsOutputAndCode) {
  auto os = make_native_os_services();
  // The second echo writes to standard error, yet both texts are expected in out: this call merges
  // the two streams. The code 3010 does not fit in one byte, so it shows that the exit code is not
  // cut to 8 bits. /d keeps AutoRun commands of the machine from adding output.
  const CapturedRun run = os->run_command_line("cmd.exe /d /c echo out& echo err 1>&2& exit 3010");
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_EQ(run.exit_code, 3010);
  EXPECT_THAT(run.out, HasSubstr("out"));
  EXPECT_THAT(run.out, HasSubstr("err"));

  // A program that cannot be started is told apart by started and error, not by an exit code.
  const CapturedRun missing = os->run_command_line("\"C:\\no such dir\\setup.exe\" /S");
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.empty());
}

TEST(WindowsProcessTest, StartsABatchFileHiddenWithoutWaitingInItsWorkingDirectory) {
  auto os = make_native_os_services();
  velmor::testing::TempDir dir;
  // Blanks, an ampersand and a parenthesis in the path are read as written.
  const std::filesystem::path folder = dir.path() / "odd & (dir)";
  std::filesystem::create_directory(folder);
  const std::filesystem::path batch = folder / "uninstall.bat";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the batch is started. The batch writes started.txt by a relative name, which proves the
  // working directory, and then deletes itself.
  std::ofstream(batch, std::ios::binary) << "@echo off\r\necho started> started.txt\r\ndel \"" << batch.string()
                                         << "\"";
  ASSERT_TRUE(os->start_hidden_detached({batch.string()}, folder.string()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Deleting itself is the last step of the batch, so once it has vanished started.txt must be
  // there. If it never runs, the loop ends after 20 seconds and the checks below fail.
  while (std::filesystem::exists(batch) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::exists(folder / "started.txt"));
  EXPECT_FALSE(std::filesystem::exists(batch));

  // The interpreter would expand a percent sign in its command line.
  EXPECT_FALSE(os->start_hidden_detached({(dir.path() / "100%" / "uninstall.bat").string()}, dir.str()));
  // A missing program must be reported by the call itself, as nobody waits for the detached
  // process.
  EXPECT_FALSE(os->start_hidden_detached({(dir.path() / "missing.exe").string()}, dir.str()));
}

TEST(WindowsDiskTest, FreeSpaceOfAnExistingPathAndNoneOfAMissingDrive) {
  auto os = make_native_os_services();
  velmor::testing::TempDir dir;
  ULARGE_INTEGER total_free{};
  // The last parameter receives all free bytes of the disk, which can be more than the caller may
  // use where quotas apply.
  ASSERT_TRUE(GetDiskFreeSpaceExW(dir.path().wstring().c_str(), nullptr, nullptr, &total_free));
  const std::uint64_t free = os->free_disk_space(dir.str());
  // Both figures are unsigned, so the next check subtracts the smaller from the larger; a plain
  // difference could wrap around to a huge number.
  EXPECT_GT(free, 0u);
  // Other tests write meanwhile: the same disk within 1 GiB.
  EXPECT_LT(free > total_free.QuadPart ? free - total_free.QuadPart : total_free.QuadPart - free, 1ull << 30);
  // Relies on the machine having no drive Q.
  EXPECT_EQ(os->free_disk_space("Q:\\no\\such\\drive"), 0u);
}

TEST(WindowsSystemTest, DescribesTheSystemForTheLogHeader) {
  auto os = make_native_os_services();
  EXPECT_EQ(os->platform_word(), "windows");
  EXPECT_TRUE(os->is_64bit());
  const SystemDescription description = os->system_description();
  EXPECT_EQ(description.platform_word, "windows");
  // regex_match must cover the whole text, so only three numbers such as 10.0.19045 pass, with
  // nothing before or after them.
  EXPECT_TRUE(std::regex_match(description.windows_version, std::regex(R"(\d+\.\d+\.\d+)")))
      << description.windows_version;
  // Must end the test on another size, since the elements 1 to 3 are read below.
  ASSERT_EQ(description.windows_os_version.size(), 4u);
  EXPECT_EQ(description.windows_os_version[1], description.windows_version);
  EXPECT_TRUE(std::regex_match(description.windows_os_version[2], std::regex(R"(SP\d+)")));
  EXPECT_THAT(description.windows_os_version[3], HasSubstr("processor"));
  EXPECT_FALSE(description.processor.empty());
}

// Feeds fixed version numbers to the naming function, so the result does not depend on the
// machine.
TEST(WindowsSystemTest, NamesReleasesAsTheSystemDoes) {
  struct Case {
    unsigned major, minor, build;
    bool server;
    const char* name;
  };
  // Builds 19045 and 22631 are both version 10.0, so the build number decides between "10" and
  // "11". The server flag selects names of its own, and there too the build tells 2019 from 2022.
  // A version without a known name falls back to "major.minor", here 11.2.
  for (const Case& c : {Case{10, 0, 19045, false, "10"}, Case{10, 0, 22631, false, "11"},
                        Case{10, 0, 17763, true, "2019Server"}, Case{10, 0, 20348, true, "2022Server"},
                        Case{6, 1, 7601, false, "7"}, Case{6, 3, 9600, true, "2012ServerR2"},
                        Case{11, 2, 1, false, "11.2"}})
    EXPECT_EQ(windows_release_name(c.major, c.minor, c.build, c.server), c.name) << c.major << "." << c.minor;
}

}  // namespace
}  // namespace velmor::platform
