/*
 * Checks the decision made when the user moves on from the Sylvar page: whether the page stays
 * with a message, or which MATLAB directory, script and start-up question are passed on. A test
 * builds a machine from files below a temporary directory, sends a page input through next() to
 * decide_sylvar_next and reads the returned decision. On Windows the deciding files are matlab.exe
 * and the class-path file, reached through the simulated drives; on Linux it is .matlab7rc.sh
 * under real paths. In these cases a decision with a message key carries no MATLAB directory.
 */
#include "engine/sylvar/sylvar_page_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/as_other_user.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::TempDir;

// The typed directory and the selection default to empty, so a call names only what matters for
// its choice.
SylvarPageInput input(MatlabChoice choice, std::string typed = {},
                      std::vector<std::pair<std::string, std::string>> selected = {}) {
  SylvarPageInput in;
  in.choice = choice;
  in.typed_dir = std::move(typed);
  in.selected = std::move(selected);
  return in;
}

// A simulated Windows machine with MATLAB R2010a in "C:\MATLAB\R2010a", whose
// class-path file the test may add.
struct WindowsMachine {
  // The order of the members matters: context is built from dir, classpath from matlab, and the
  // constructor writes through context.
  TempDir dir;
  platform::Context context =
      platform::simulated_windows_context((dir / "machine").string(), velmor::testing::environment_of({}));
  const std::string matlab = "C:\\MATLAB\\R2010a";
  const std::string classpath = matlab + "\\toolbox\\local\\classpath.txt";

  // matlab.exe is there from the start, whereas the class-path file is not; a test that needs it
  // has to write it.
  WindowsMachine() { write(matlab + "\\bin\\matlab.exe"); }
  std::string host(const std::string& path) const { return context.files->host_path(path); }
  // Const although it changes the disk, because the tests hold the machine as a const object.
  // Parents are created first, since the stream cannot do that.
  void write(const std::string& windows_path) const {
    fs::create_directories(fs::path(host(windows_path)).parent_path());
    std::ofstream(host(windows_path)) << "x";
  }
  SylvarPageDecision next(const SylvarPageInput& in) const { return decide_sylvar_next(in, context, "windows"); }
};

TEST(SylvarPageRulesWindowsTest, SkipAndInstalledChoices) {
  const WindowsMachine machine;
  // The typed text has to be ignored with this choice: it is neither checked nor passed on.
  const SylvarPageDecision skip = machine.next(input(MatlabChoice::skip, "C:\\ignored"));
  EXPECT_FALSE(skip.stays());
  EXPECT_FALSE(skip.matlab_dir.has_value());

  // On Windows this choice needs at least one selected installation. The Linux rules let the same
  // choice go on with an empty directory.
  const SylvarPageDecision empty = machine.next(input(MatlabChoice::installed));
  EXPECT_EQ(empty.message_key, "matlab_dir_is_empty");
  EXPECT_TRUE(empty.args.empty());
  EXPECT_FALSE(empty.matlab_dir.has_value());

  // Selected paths are tidied: "C:/MATLAB/R2010a/" becomes "C:\MATLAB\R2010a", and "D:\M\.\R2009a"
  // becomes "D:\M\R2009a". The second directory does not exist on this machine and is still
  // accepted, so a selection is not checked against the disk here.
  const SylvarPageDecision picked = machine.next(input(
      MatlabChoice::installed, "", {{"R2010a (64-bit)", "C:/MATLAB/R2010a/"}, {"R2009a (32-bit)", "D:\\M\\.\\R2009a"}}));
  ASSERT_FALSE(picked.stays());
  ASSERT_TRUE(picked.matlab_dir.has_value());
  // std::get throws if the decision holds the other alternative, so this also checks that a
  // selection yields a set of installations and not a single path.
  EXPECT_EQ(std::get<MatlabInstallations>(*picked.matlab_dir),
            (MatlabInstallations{{"R2009a (32-bit)", "D:\\M\\R2009a"}, {"R2010a (64-bit)", "C:\\MATLAB\\R2010a"}}));
  EXPECT_FALSE(picked.startup_question.has_value());
}

TEST(SylvarPageRulesWindowsTest, OtherDirectoryMustHoldMatlabAndAWritableClassPath) {
  struct Case {
    const char* name;
    std::string typed;
    // Whether the class-path file is created before the decision is asked for.
    bool classpath;
    std::optional<std::string> key;  // none: goes on
    // The values for the message text, in tidied form: "C:/MATLAB" is expected back as
    // "C:\MATLAB".
    std::vector<std::string> args;
  };
  // Spelled out because the table is built before there is a machine to ask; it must match the
  // machine's classpath.
  const std::string readonly = "C:\\MATLAB\\R2010a\\toolbox\\local\\classpath.txt";
  // Blank text counts as nothing typed. A missing class-path file is reported under the same key
  // as one that may not be written.
  const std::vector<Case> cases = {
      {"no matlab.exe below", "C:/MATLAB", true, "invalid_matlab_dir", {"C:\\MATLAB"}},
      {"nothing typed asks for a directory", "", true, "matlab_dir_not_specified", {}},
      {"blank typed asks for a directory", "  ", true, "matlab_dir_not_specified", {}},
      {"class-path file missing", "C:\\MATLAB\\R2010a", false, "matlab_dir_is_readonly", {readonly}},
      {"valid, written with slashes", "C:/MATLAB//R2010a/", true, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowsMachine machine;
    if (c.classpath) machine.write(machine.classpath);
    const SylvarPageDecision decision = machine.next(input(MatlabChoice::other_directory, c.typed));
    EXPECT_EQ(decision.message_key, c.key);
    EXPECT_EQ(decision.args, c.args);
    // Either the page stays and no directory is passed on, or the directory comes back in its
    // tidied form as a plain string.
    if (c.key) {
      EXPECT_FALSE(decision.matlab_dir.has_value());
    } else {
      ASSERT_TRUE(decision.matlab_dir.has_value());
      EXPECT_EQ(std::get<std::string>(*decision.matlab_dir), "C:\\MATLAB\\R2010a");
    }
  }
}

TEST(SylvarPageRulesWindowsTest, AReadOnlyClassPathFileIsRefused) {
  const WindowsMachine machine;
  machine.write(machine.classpath);
  // Walks from the class-path file up to and including the temporary directory. Directories are
  // opened to everybody and the file gets 0404, so the other user can reach the file and only its
  // own mode can cause the refusal.
  for (fs::path p = machine.host(machine.classpath); p != machine.dir.path().parent_path(); p = p.parent_path())
    fs::permissions(p, fs::is_directory(p) ? fs::perms::all : fs::perms::owner_read | fs::perms::others_read);
  EXPECT_TRUE(velmor::testing::run_without_root([&] {
    const SylvarPageDecision decision = machine.next(input(MatlabChoice::other_directory, machine.matlab));
    return decision.message_key == "matlab_dir_is_readonly" && decision.args == std::vector{machine.classpath};
  }));
  // Writable again, the same directory is taken.
  fs::permissions(machine.host(machine.classpath), fs::perms::all);
  // Only the file's mode differs from the run before, which shows that the mode alone caused the
  // refusal.
  EXPECT_TRUE(velmor::testing::run_without_root([&] {
    return !machine.next(input(MatlabChoice::other_directory, machine.matlab)).stays();
  }));
}

// A Linux machine with a HOME directory and a MATLAB installation in "matlab".
struct LinuxMachine {
  TempDir dir;
  // The context below reads home in its initializer, so home has to be declared first.
  const std::string home = (dir / "home").string();
  const std::string matlab = (dir / "matlab").string();
  platform::Context context = velmor::testing::context_with_environment({{"HOME", home}});

  // Creates the home directory only. The "matlab" directory comes into being when a test writes a
  // script below it.
  LinuxMachine() { fs::create_directories(home); }
  SylvarPageDecision next(const SylvarPageInput& in) const { return decide_sylvar_next(in, context, "linux"); }
};

TEST(SylvarPageRulesLinuxTest, ChoicesAndTheStartupScriptQuestion) {
  struct Case {
    const char* name;
    bool home_script;
    bool matlab_script;
    SylvarPageInput in;
    std::optional<std::string> key;
    std::optional<std::string> matlab_dir;  // below "MATLAB_DIR" (the typed directory); "" stays empty
    std::optional<std::string> script;      // below "HOME" or "MATLAB_DIR"
    // Whether the question about the HOME script is expected. In these rows it comes up when that
    // script exists, the choice is not skip and no message holds the page.
    bool asks;
  };
  // The temporary paths are not known yet, so the rows use the words HOME and MATLAB_DIR and the
  // loop puts the real paths in. For a typed directory the rules look in its "bin", pass that on
  // as the MATLAB directory and prefer the script there to the one in HOME.
  const std::vector<Case> cases = {
      {"skip asks nothing", true, true, input(MatlabChoice::skip), std::nullopt, std::nullopt, std::nullopt, false},
      {"installed with the HOME script", true, false, input(MatlabChoice::installed), std::nullopt, "",
       "HOME/.matlab7rc.sh", true},
      {"other directory with its script", false, true, input(MatlabChoice::other_directory, "MATLAB_DIR//"),
       std::nullopt, "MATLAB_DIR/bin", "MATLAB_DIR/bin/.matlab7rc.sh", false},
      {"other directory, HOME script asked", true, true, input(MatlabChoice::other_directory, "MATLAB_DIR"),
       std::nullopt, "MATLAB_DIR/bin", "MATLAB_DIR/bin/.matlab7rc.sh", true},
      {"other directory without script", true, false, input(MatlabChoice::other_directory, "MATLAB_DIR/."),
       "invalid_matlab_dir", std::nullopt, std::nullopt, false},
      {"other directory left empty", true, true, input(MatlabChoice::other_directory, ""), "matlab_dir_not_specified",
       std::nullopt, std::nullopt, false},
  };
  // A copy, because typed_dir is rewritten below for the machine of this row.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    const LinuxMachine machine;
    // The rules join below the given directories with the Linux separator.
    const auto on_machine = [&machine](std::string path) {
      // 4 and 10 are the lengths of the two words. "HOME/.matlab7rc.sh" becomes the machine's home
      // followed by "/.matlab7rc.sh"; text without either prefix, such as an empty directory, is
      // returned unchanged.
      if (path.starts_with("HOME")) return path.replace(0, 4, machine.home);
      if (path.starts_with("MATLAB_DIR")) return path.replace(0, 10, machine.matlab);
      return path;
    };
    if (c.home_script) machine.dir.write("home/.matlab7rc.sh", "");
    if (c.matlab_script) machine.dir.write("matlab/bin/.matlab7rc.sh", "");
    // Only the word is replaced, so an ending such as "//" or "/." still reaches the rules, which
    // have to tidy it.
    if (const auto at = c.in.typed_dir.find("MATLAB_DIR"); at != std::string::npos)
      c.in.typed_dir.replace(at, 10, machine.matlab);
    const SylvarPageDecision decision = machine.next(c.in);
    EXPECT_EQ(decision.message_key, c.key);
    // An empty key compares unequal here. The message must name the tidied directory, without the
    // "/." that was typed.
    if (c.key == "invalid_matlab_dir") {
      EXPECT_EQ(decision.args, std::vector{machine.matlab});
    } else if (c.key) {
      EXPECT_TRUE(decision.args.empty());
    }
    // Stops the test on a mismatch, as the value is dereferenced below.
    ASSERT_EQ(decision.matlab_dir.has_value(), c.matlab_dir.has_value());
    if (c.matlab_dir) {
      EXPECT_EQ(std::get<std::string>(*decision.matlab_dir), on_machine(*c.matlab_dir));
    }
    EXPECT_EQ(decision.matlab_script, c.script ? std::optional(on_machine(*c.script)) : std::nullopt);
    ASSERT_EQ(decision.startup_question.has_value(), c.asks);
    if (c.asks) {
      EXPECT_EQ(decision.startup_question->home, machine.home);
      EXPECT_EQ(decision.startup_question->script, machine.home + "/.matlab7rc.sh");
    }
  }
}

TEST(SylvarPageRulesLinuxTest, NoQuestionWithoutHomeOrForAScriptThatMayNotBeWritten) {
  // Not const, unlike the other machines, because the context is replaced while the files stay in
  // place.
  LinuxMachine machine;
  machine.dir.write("matlab/bin/.matlab7rc.sh", "");
  machine.dir.write("home/.matlab7rc.sh", "");

  // The HOME script still exists here, but without the variable there is nothing that leads to it.
  // The page goes on all the same.
  machine.context = velmor::testing::context_with_environment({});
  const SylvarPageDecision without_home = machine.next(input(MatlabChoice::other_directory, machine.matlab));
  EXPECT_FALSE(without_home.stays());
  EXPECT_FALSE(without_home.startup_question.has_value());

  machine.context = velmor::testing::context_with_environment({{"HOME", machine.home}});
  fs::permissions(machine.dir.path(), fs::perms::all);
  for (const char* sub : {"home", "matlab", "matlab/bin"}) fs::permissions(machine.dir / sub, fs::perms::all);
  fs::permissions(machine.dir / "matlab/bin/.matlab7rc.sh", fs::perms::all);
  // Everything else is open to everybody, so the mode 0404 of this one file must be what
  // suppresses the question. It is no error: the typed directory has its own script.
  fs::permissions(machine.dir / "home/.matlab7rc.sh", fs::perms::owner_read | fs::perms::others_read);
  EXPECT_TRUE(velmor::testing::run_without_root([&] {
    const SylvarPageDecision decision = machine.next(input(MatlabChoice::other_directory, machine.matlab));
    return !decision.stays() && !decision.startup_question.has_value();
  }));
}

}  // namespace
}  // namespace velmor
