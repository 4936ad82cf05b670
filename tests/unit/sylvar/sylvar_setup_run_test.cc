/*
 * Checks the whole Sylvar set-up run: the commands started, the log, the messages shown, the
 * shortcuts and the return value. The Linux cases run the installed shell script for real, with a
 * sample matlab program that leaves its arguments in matlab_calls.txt and is steered by files
 * beside it. The Windows cases preset the result of a command in the simulated services and read
 * back the command lines. Both fixtures fill options, call run() and then inspect the files and
 * the recording interface. The flavour passed to run() selects which page's rules decide about
 * failure.
 */
#include "engine/sylvar/sylvar_setup_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/platform/simulated_windows_os_services.h"
#include "support/as_other_user.h"
#include "support/fake_context.h"
#include "support/recording_user_interface.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using platform::SimulatedWindowsOsServices;
using testing::read_file;
using testing::RecordingUserInterface;
using testing::TempDir;

const std::string kPrograms = std::string(VELMOR_SAMPLE_RELEASE_DIR) + "/../programs";
// Expected twice: as a single argument received by MATLAB and, between double quotes, in the
// logged command.
const std::string kSetupStatement = "setupSylvarPath('install',false);exit";

// copy_file creates no directories, so the parent comes first. The mode is set last, so that it
// does not depend on the mode of the source file.
void install_program(const std::string& from, const fs::path& to, fs::perms perms) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, perms);
}

// Keeps the texts in the order shown, so a comparison with a list also checks how many messages
// there were.
std::vector<std::string> shown_texts(const RecordingUserInterface& ui) {
  std::vector<std::string> texts;
  for (const auto& shown : ui.messages) texts.push_back(shown.text);
  return texts;
}

// The same sentence on both platforms; the caller gives the log path in the form the user sees,
// which on Windows is the simulated path and not the host's.
std::string failure_text(const std::string& log_path) {
  return "Failed to complete Sylvar setup. For more information, refer to the log file '" + log_path + "'.";
}

// Puts a directory in front of PATH for one test, so that the plain name "matlab"
// finds the stand-in.
class PathInFront {
 public:
  explicit PathInFront(const std::string& dir) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. With PATH
    // unset, the usual system directories are put behind the new one so that the shell's tools are
    // still found.
    const char* path = std::getenv("PATH");
    if (path) old_ = path;
    ::setenv("PATH", (dir + ":" + old_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  // Restores PATH even when an assertion ends the test early. A variable that was not set is
  // removed again, as an empty PATH is not the same as none.
  ~PathInFront() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> old_;
};

// An installation with the DSP tool's set-up script (as installed: not yet
// executable), a MATLAB stand-in in <t>/MATLAB/R2011a/bin and a home directory.
class LinuxSetupRun : public ::testing::Test {
 protected:
  // The paths used here are members declared further down; they are initialized before this body
  // runs.
  LinuxSetupRun() {
    options.platform = "linux";
    options.target_dir = (t / "velmor").string();
    // On Linux the directory handed over is the "bin" directory itself, the form in which the page
    // rules pass it on. The Windows runs get the installation's root.
    options.matlab_dir = MatlabDir{matlab_bin.string()};
    install_program(kPrograms + "/sylvar.sh", script, fs::perms(0644));
    install_program(kPrograms + "/matlab.sh", matlab_bin / "matlab", fs::perms(0755));
    fs::create_directories(home);
  }

  // The environment is new for each call, but ui belongs to the fixture, so messages of several
  // runs in one test add up.
  bool run(SetupFlavour flavour = SetupFlavour::download_and_install_page) {
    SylvarSetupEnvironment env{testing::context_with_environment({{"HOME", home.string()}}), ui};
    return run_sylvar_linux_setup(options, env, flavour);
  }

  std::string matlab_calls() const { return read_file(matlab_bin / "matlab_calls.txt"); }
  std::string log() const { return read_file(log_path); }
  // The command as the log must show it, line end included. The argument is either a full path or
  // the plain name "matlab".
  std::string command_line(const std::string& matlab) const {
    return "Command : " + script.string() + " -q " + (t / "velmor/lumetra").string() + " -m " + matlab +
           " -nosplash -r \"" + kSetupStatement + "\"\n";
  }

  // Must stay the first of these members, because the paths below are derived from it.
  TempDir t;
  const fs::path script = t / "velmor/lumetra/sylvar/sylvar.sh";
  const fs::path log_path = t / "velmor/lumetra/sylvar/sylvar_setup.log";
  const fs::path matlab_bin = t / "MATLAB/R2011a/bin";
  const fs::path home = t / "home";
  Options options;
  RecordingUserInterface ui;
};

TEST_F(LinuxSetupRun, RunsTheSetUpScriptWithTheChosenMatlabAndAppendsToTheLog) {
  t.write("velmor/lumetra/sylvar/sylvar_setup.log", "earlier run\n");
  EXPECT_TRUE(run());
  // The run has to add the owner's execute bit and nothing more: 0644 becomes 0744.
  EXPECT_TRUE(fs::status(script).permissions() == (fs::perms(0644) | fs::perms::owner_exec));
  EXPECT_EQ(matlab_calls(), "-nosplash\n-r\n" + kSetupStatement + "\n");
  const std::string matlab = (matlab_bin / "matlab").string();
  // The three arguments are -nosplash, -r and the statement. The statement must arrive in one
  // piece despite its parentheses, quotes and semicolon.
  EXPECT_EQ(log(), "earlier run\n* Setup MATLAB path for Sylvar\n" + command_line(matlab) +
                       "MATLAB (sample) started with 3 arguments\n");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LinuxSetupRun, TheInstalledChoiceFindsMatlabThroughTheSearchPath) {
  // An empty string stands for the installed choice: no directory is known, so the script gets the
  // plain name and PATH decides. PathInFront has to live until the run is over.
  options.matlab_dir = MatlabDir{std::string()};
  PathInFront path(matlab_bin.string());
  EXPECT_TRUE(run());
  EXPECT_NE(log().find(command_line("matlab")), std::string::npos) << log();
  // Shows that the sample program was started and not some other matlab on the machine.
  EXPECT_EQ(matlab_calls(), "-nosplash\n-r\n" + kSetupStatement + "\n");
}

TEST_F(LinuxSetupRun, ErrorOutputAndExitStatusDecideAsEachPageDoes) {
  struct Case {
    const char* name;
    SetupFlavour flavour;
    const char* error_output;  // nullptr: none
    int exit_status;
    bool passes;
    const char* logged;  // expected in the log
  };
  // The download page tolerates blank lines and "which: no shopt in" lines, but fails on another
  // error line or a non-zero exit status, which it logs. The install page tolerates the same kind
  // of line and also fails on others, yet lets status 3 pass. It logs error output behind "Error :
  // ".
  const Case cases[] = {
      {"harmless lines only", SetupFlavour::download_and_install_page,
       "which: no shopt in (/usr/bin:/bin)\n\nwhich: no shopt in (/opt)\n", 0, true,
       "which: no shopt in (/usr/bin:/bin)\n\nwhich: no shopt in (/opt)\n"},
      {"another error line", SetupFlavour::download_and_install_page,
       "which: no shopt in (/bin)\nUndefined function 'setupSylvarPath'\n", 0, false,
       "Undefined function 'setupSylvarPath'"},
      {"non-zero exit status", SetupFlavour::download_and_install_page, nullptr, 3, false,
       "Exit status : 3"},
      {"install page ignores the exit status", SetupFlavour::install_page, nullptr, 3, true,
       "MATLAB (sample) started"},
      {"install page: harmless lines", SetupFlavour::install_page, "which: no shopt in (/bin)\n", 0, true,
       "Error : which: no shopt in (/bin)\n"},
      {"install page: another error line", SetupFlavour::install_page, "License checkout failed\n", 0, false,
       "Error : License checkout failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so traces of the row before must go: the log is appended to, an
    // old error file would be used again and shown messages add up.
    fs::remove(log_path);
    fs::remove(matlab_bin / "matlab_stderr.txt");
    ui.messages.clear();
    if (c.error_output) t.write("MATLAB/R2011a/bin/matlab_stderr.txt", c.error_output);
    // Written for each row, also for 0, because the file of the row before would otherwise still
    // apply.
    t.write("MATLAB/R2011a/bin/matlab_exit_status", std::to_string(c.exit_status));

    EXPECT_EQ(run(c.flavour), c.passes);
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    if (c.passes) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      EXPECT_EQ(shown_texts(ui), std::vector<std::string>{failure_text(log_path.string())});
    }
  }
}

TEST_F(LinuxSetupRun, FailsWhenTheSetUpScriptCannotStartMatlab) {
  // The set-up script is still there and starts; it is the script's own complaint that must end up
  // in the log.
  fs::remove(matlab_bin / "matlab");
  EXPECT_FALSE(run());
  EXPECT_NE(log().find("sylvar.sh: "), std::string::npos) << log();
  EXPECT_EQ(shown_texts(ui), std::vector<std::string>{failure_text(log_path.string())});
}

TEST_F(LinuxSetupRun, WithoutItsLogDirectoryNothingRunsAndTheFailureIsShown) {
  // This takes away both the set-up script and the place for the log. The missing matlab_calls.txt
  // below shows that MATLAB was not started.
  fs::remove_all(t / "velmor/lumetra/sylvar");
  EXPECT_FALSE(run());
  EXPECT_FALSE(fs::exists(matlab_bin / "matlab_calls.txt"));
  EXPECT_EQ(shown_texts(ui), std::vector<std::string>{failure_text(log_path.string())});
}

TEST_F(LinuxSetupRun, RemovesTheBlockFromTheStartUpScriptAndOnlyWarnsWhenItCannot) {
  const std::string with_block = "before\n% Sylvar START\nold path\n% Sylvar END\nafter\n";
  const fs::path startup = t.write("home/matlab/startup.m", with_block);
  // The start-up script is found below the HOME given in the environment, at matlab/startup.m.
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(startup), "before\nafter\n");
  EXPECT_TRUE(ui.messages.empty());

  // A link in its place is not followed: the edit fails and only warns.
  const fs::path elsewhere = t.write("elsewhere.m", with_block);
  // The file has to go first, because create_symlink fails when the name is taken.
  fs::remove(startup);
  fs::create_symlink(elsewhere, startup);
  // Still true: a start-up script that cannot be edited leads to a warning and does not fail the
  // set-up.
  EXPECT_TRUE(run());
  EXPECT_EQ(read_file(elsewhere), with_block);
  EXPECT_EQ(shown_texts(ui), std::vector<std::string>{
                                 "Could not modify startup script. Verify that you have the correct "
                                 "permissions to access the file and then try again."});
}

TEST_F(LinuxSetupRun, AReadOnlyStartUpScriptIsReportedAndKept) {
  const std::string with_block = "% Sylvar START\nold path\n% Sylvar END\n";
  const fs::path startup = t.write("home/matlab/startup.m", with_block);
  fs::permissions(startup, fs::perms(0444));
  // The run happens without the super-user's rights, for which permission bits do
  // not count: what it needs to write is opened to everybody.
  fs::permissions(script, fs::perms(0755));
  // These directories only need to be passed through, so 0755 is enough. The set-up script was
  // made executable beforehand because a user who does not own a file cannot change its mode.
  for (const fs::path& dir : {t.path(), t / "velmor", t / "velmor/lumetra", t / "MATLAB", t / "MATLAB/R2011a",
                              home, home / "matlab"})
    fs::permissions(dir, fs::perms(0755));
  // The log is written into this directory, and matlab_calls.txt into the next one.
  fs::permissions(t / "velmor/lumetra/sylvar", fs::perms(0777));
  fs::permissions(matlab_bin, fs::perms(0777));
  const std::string expected =
      "Cannot modify the MATLAB startup script because the file '" + startup.string() +
      "' is read-only. Verify that you have the correct permissions to access the file and then try again.";
  EXPECT_TRUE(testing::run_without_root([&] {
    return run() && shown_texts(ui) == std::vector<std::string>{expected};
  }));
  EXPECT_EQ(read_file(startup), with_block);
  EXPECT_EQ(matlab_calls(), "-nosplash\n-r\n" + kSetupStatement + "\n") << "the set-up itself ran";
}

TEST(MatlabLabel, IsTheComponentAfterTheLastOneNamedMatlab) {
  // The name is compared without regard to case and must match a whole component, so
  // "matlab_r2010" does not count. In the third path the last match is the second MATLAB, which
  // gives R2012a. With no match, or nothing behind it, the label is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\MATLAB\\R2010b", "R2010b"},
      {"/opt/matlab/R2011a/", "R2011a"},
      {"D:\\Matlab\\R2009a\\MATLAB\\R2012a\\extra", "R2012a"},
      {"C:\\Tools\\MathWorks\\R2010b", ""},
      {"C:\\Tools\\MATLAB", ""},
      {"C:\\matlab_r2010\\x", ""},
  };
  for (const auto& [dir, label] : cases) EXPECT_EQ(matlab_label_of(dir), label) << dir;
}

// A simulated Windows machine with the DSP tool installed below C:\velmor.
class WindowsSetupRun : public ::testing::Test {
 protected:
  // The temporary directory is the root of the simulated machine: C:\velmor lies in
  // drives/C/velmor below it, which is how sylvar_dir reaches the same files from the host's side.
  WindowsSetupRun() : context(platform::simulated_windows_context(t.str(), testing::environment_of({}))) {
    options.platform = "windows";
    options.target_dir = "C:\\velmor";
    options.program_folder = "Velmor Tavrel 12.1";
    options.version = "12.1";
    // Only the directory is made, so that the log can be written; the class-path script is added
    // by the tests that need it.
    fs::create_directories(sylvar_dir);
  }

  SimulatedWindowsOsServices& os() { return static_cast<SimulatedWindowsOsServices&>(*context.os); }

  bool run(SetupFlavour flavour = SetupFlavour::download_and_install_page) {
    SylvarSetupEnvironment env{context, ui};
    return run_sylvar_windows_setup(options, entry, env, flavour);
  }

  // Looks the shortcut up by its label in the program folder common to all users. An empty label
  // is valid and leads to "Start in Matlab .lnk".
  std::optional<SimulatedWindowsOsServices::Shortcut> shortcut(const std::string& label) const {
    return SimulatedWindowsOsServices::read_shortcut(
        (t / "AllUsersPrograms/Velmor Tavrel 12.1/Sylvar" / ("Start in Matlab " + label + ".lnk")).string());
  }

  // This file decides whether a class-path command is run; without it the shortcuts are still
  // made.
  void add_class_path_script() { t.write("drives/C/velmor/lumetra/sylvar/setupMatlabClassPath.bat", "rem\n"); }

  TempDir t;
  platform::Context context;
  const fs::path sylvar_dir = t / "drives/C/velmor/lumetra/sylvar";
  // The Windows spelling appears in messages, while sylvar_dir is used to read the same log from
  // the host.
  const std::string log_path = "C:\\velmor\\lumetra\\sylvar\\sylvar_setup.log";
  // The launcher lies in "sylvara", whereas the log and the working directory belong to "sylvar";
  // the two names differ by one letter.
  const std::string launcher = "C:\\velmor\\lumetra\\sylvara\\sylvar.bat";
  // Ends in a space; the quoted MATLAB directory and the quoted Sylvar directory follow.
  const std::string class_path_command_start = "\"C:\\velmor\\lumetra\\sylvar\\setupMatlabClassPath.bat\" install ";
  Options options;
  InstallSelectionEntry entry;
  RecordingUserInterface ui;
};

TEST_F(WindowsSetupRun, SetsTheClassPathForTheLowestReleaseAndMakesAShortcutPerMatlab) {
  add_class_path_script();
  options.matlab_dir = MatlabInstallations{{"R2010a (64-bit)", "C:\\Program Files\\MATLAB\\R2010a"},
                                           {"R2009b (32-bit)", "D:\\MATLAB\\R2009b"}};
  // An entry from before, which the run has to replace: afterwards the list holds two links and
  // not three.
  entry.desktop_shortcut_link.push_back({"left over", "", "", ""});
  // The second value is the exit status, the third the normal output and the fourth the error
  // output.
  os().set_command_result({true, 0, "class path set\n", "", ""});

  EXPECT_TRUE(run());
  // One command for two installations: the lowest release, R2009b, is used although it is listed
  // second and lies on another drive.
  const std::string command =
      class_path_command_start + "\"D:\\MATLAB\\R2009b\" \"C:\\velmor\\lumetra\\sylvar\"";
  EXPECT_EQ(os().command_lines_run(), std::vector<std::string>{command});

  const std::string arguments_2009 = " -m \"D:\\MATLAB\\R2009b\\bin\\matlab.exe\"";
  const std::string arguments_2010 = " -m \"C:\\Program Files\\MATLAB\\R2010a\\bin\\matlab.exe\"";
  for (const auto& [label, arguments] :
       {std::pair{"R2009b (32-bit)", arguments_2009}, std::pair{"R2010a (64-bit)", arguments_2010}}) {
    const auto link = shortcut(label);
    ASSERT_TRUE(link) << label;
    EXPECT_EQ(link->target, launcher);
    EXPECT_EQ(link->arguments, arguments);
    EXPECT_EQ(link->working_dir, "C:\\velmor\\lumetra\\sylvar");
  }
  // The links follow the order of the labels, not the order in which the installations were given.
  ASSERT_EQ(entry.desktop_shortcut_link.size(), 2u);
  EXPECT_EQ(entry.desktop_shortcut_link[0].Name, "Sylvar 12.1 (Matlab R2009b (32-bit))");
  EXPECT_EQ(entry.desktop_shortcut_link[0].Arguments, arguments_2009);
  EXPECT_EQ(entry.desktop_shortcut_link[1].Name, "Sylvar 12.1 (Matlab R2010a (64-bit))");
  EXPECT_EQ(entry.desktop_shortcut_link[1].TargetPath, launcher);
  EXPECT_EQ(entry.desktop_shortcut_link[1].WorkingDirectory, "C:\\velmor\\lumetra\\sylvar");

  // The order of the log is the order of the steps: first the class path with its output, then one
  // line per shortcut.
  EXPECT_EQ(read_file(sylvar_dir / "sylvar_setup.log"),
            "* Setup MATLAB path for Sylvar\nCommand : " + command + "\nclass path set\n"
            "* Create shortcut of MATLAB R2009b (32-bit) for Sylvar\n"
            "* Create shortcut of MATLAB R2010a (64-bit) for Sylvar\n");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WindowsSetupRun, ATypedDirectoryIsLabelledByItsPathAndNeedsNoClassPathScript) {
  // The second path has no component named MATLAB, so its label is empty and the link is called
  // "Sylvar 12.1 (Matlab )".
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\MATLAB\\R2010b", "R2010b"},
      {"E:\\Tools\\ML2010", ""},
  };
  for (const auto& [dir, label] : cases) {
    SCOPED_TRACE(dir);
    options.matlab_dir = MatlabDir{std::string(dir)};
    EXPECT_TRUE(run());
    const auto link = shortcut(label);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->arguments, " -m \"" + std::string(dir) + "\\bin\\matlab.exe\"");
    // Still one after the second pass, because each run starts the list anew.
    ASSERT_EQ(entry.desktop_shortcut_link.size(), 1u);
    EXPECT_EQ(entry.desktop_shortcut_link[0].Name, "Sylvar 12.1 (Matlab " + std::string(label) + ")");
  }
  EXPECT_TRUE(os().command_lines_run().empty());
}

TEST_F(WindowsSetupRun, AFailedClassPathStillMakesTheShortcutsAndShowsTheLog) {
  add_class_path_script();
  options.matlab_dir = MatlabDir{std::string("C:\\MATLAB\\R2010b")};
  // Both the exit status and the error output report a failure. The run returns false, but only
  // after the shortcut and the desktop link have been made.
  os().set_command_result({true, 1, "", "Access is denied.\n", ""});
  EXPECT_FALSE(run());
  EXPECT_TRUE(shortcut("R2010b"));
  EXPECT_EQ(entry.desktop_shortcut_link.size(), 1u);
  const std::string log = read_file(sylvar_dir / "sylvar_setup.log");
  EXPECT_NE(log.find("Access is denied.\n"), std::string::npos) << log;
  EXPECT_EQ(shown_texts(ui), std::vector<std::string>{failure_text(log_path)});
}

TEST_F(WindowsSetupRun, APathWithADoubleQuoteIsNeverPutOnACommandLine) {
  add_class_path_script();
  // A double quote inside the quoted argument would end it, and the command interpreter would take
  // "& calc &" as a command of its own. The run therefore has to refuse before anything is
  // started.
  options.matlab_dir = MatlabDir{std::string("C:\\MATLAB\\R2010b\" & calc & \"")};
  EXPECT_FALSE(run());
  EXPECT_TRUE(os().command_lines_run().empty());
  // The shortcut's arguments quote the same path, so no shortcut may be made either.
  EXPECT_FALSE(fs::exists(t / "AllUsersPrograms/Velmor Tavrel 12.1/Sylvar"));
  EXPECT_EQ(shown_texts(ui), std::vector<std::string>{failure_text(log_path)});
}

TEST_F(WindowsSetupRun, TheInstallPageRunsMatlabItselfAndFailsOnErrorOutput) {
  // The apostrophe tests two kinds of quoting: it stays single between the double quotes of the
  // command line, but is doubled inside MATLAB's single-quoted strings, so o'neil becomes o''neil
  // there.
  options.target_dir = "C:\\o'neil";
  fs::create_directories(t / "drives/C/o'neil/lumetra/sylvar");
  t.write("drives/C/o'neil/lumetra/sylvar/setupMatlabClassPath.bat", "rem\n");
  options.matlab_dir = MatlabInstallations{{"R2010a (64-bit)", "C:\\MATLAB\\R2010a"},
                                           {"R2009b (64-bit)", "C:\\MATLAB\\R2009b"}};

  // Exit status 5 without error output: the install page has to let this pass.
  os().set_command_result({true, 5, "done\n", "", ""});
  EXPECT_TRUE(run(SetupFlavour::install_page)) << "only error output fails this run";
  // Two commands in this order: the class-path script, then MATLAB itself, both for the lower
  // release R2009b.
  EXPECT_EQ(os().command_lines_run(),
            (std::vector<std::string>{
                "\"C:\\o'neil\\lumetra\\sylvar\\setupMatlabClassPath.bat\" install \"C:\\MATLAB\\R2009b\" "
                "\"C:\\o'neil\\lumetra\\sylvar\"",
                "\"C:\\MATLAB\\R2009b\\bin\\matlab.exe\" -nosplash -minimize -wait -r "
                "\"cd('C:\\o''neil\\lumetra\\sylvara'); vel_adv_sylvar_install "
                "'C:\\o''neil\\lumetra\\sylvara\\paths_added.txt'; exit\""}));
  // With this flavour neither desktop links nor start menu shortcuts are made.
  EXPECT_TRUE(entry.desktop_shortcut_link.empty());
  EXPECT_FALSE(fs::exists(t / "AllUsersPrograms/Velmor Tavrel 12.1"));

  // The reverse of the first run: status 0 with error output, which has to fail. The single
  // message expected below also shows that the first run displayed none.
  os().set_command_result({true, 0, "", "Undefined function\n", ""});
  EXPECT_FALSE(run(SetupFlavour::install_page));
  const std::string log = read_file(t / "drives/C/o'neil/lumetra/sylvar/sylvar_setup.log");
  EXPECT_NE(log.find("Error : Undefined function\n"), std::string::npos) << log;
  EXPECT_EQ(shown_texts(ui), std::vector<std::string>{failure_text("C:\\o'neil\\lumetra\\sylvar\\sylvar_setup.log")});
}

TEST_F(WindowsSetupRun, NothingHappensWithoutAChosenMatlab) {
  // The script is present, so the missing choice alone must keep the command from running. The run
  // counts as successful and does not even begin a log.
  add_class_path_script();
  EXPECT_TRUE(run());
  EXPECT_TRUE(os().command_lines_run().empty());
  EXPECT_FALSE(fs::exists(sylvar_dir / "sylvar_setup.log"));
}

}  // namespace
}  // namespace velmor
