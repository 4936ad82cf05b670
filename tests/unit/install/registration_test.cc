/*
 * Drives the registration of installed products through scripted tools that write down how they
 * were called. A test places tools below a temporary target, selects products, runs a Lureg built
 * from the shared options, and compares the recorded calls, dialogs and log. Since options, call
 * record and user interface are shared within a test, a second run adds to what the first one
 * left. Dialog mode decides whether problems reach the user interface.
 */
#include "engine/install/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "support/recording_user_interface.h"
#include "support/fake_context.h"
#include "support/scripted_program.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// How a stand-in registration tool ends once it recorded its call.
struct ToolEnd {
  // Has no effect when the tool hangs, because the sleep replaces the exit step.
  int status = 0;
  bool hangs = false;
};

// The registration tools run on the machine the tests run on, by its rules.
class RegistrationTest : public ::testing::Test {
 protected:
  RegistrationTest() {
    options_.target_dir = dir_.str();
    // Takes the platform from the context, so that tool paths and option words fit the machine on
    // which the scripted tools run.
    options_.platform = context_.platform_word();
  }

  // Replaces the previous selection and keeps the given order, which is also the order in which
  // the tests expect the tools to be called.
  void select(std::vector<std::pair<std::string, std::string>> products) {
    options_.install_dict.clear();
    for (const auto& [key, title] : products) {
      InstallSelectionEntry entry;
      entry.product = key;
      entry.title = title;
      options_.install_dict.push_back(entry);
    }
  }
  // A stand-in registration tool below the target (`relative` without the program
  // suffix) that records its calls, then ends as told.
  std::string tool(const std::string& relative, ToolEnd end = {}) {
    const std::string path = velmor::testing::scripted_program(
        dir_, relative,
        {"append " + calls_path().string() + " " + relative + " $*",
         end.hangs ? "sleep 30000" : "exit " + std::to_string(end.status)});
    return fs::path(path).make_preferred().string();
  }
  fs::path calls_path() const { return dir_ / "calls.txt"; }
  // Each call as "<tool below the target, with slashes and without the program
  // suffix> <arguments>".
  std::vector<std::string> calls() const {
    std::istringstream in(velmor::testing::read_file(calls_path()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The words that register Lumetra: on Windows also its installation directory and
  // its file associations.
  std::string lumetra_words() const {
    return is_windows(options_.platform) ? " --qn2id --setldir --file_assoc" : " --qn2id";
  }
  // Built anew for each use, so that it starts from the current options_; tests change the
  // platform, the target or the selection beforehand.
  Lureg lureg(Dialogs dialogs, SystemWidth width = SystemWidth::bits64) {
    Lureg l(options_, logger_, log_.get(), dialogs, &ui_, width);
    l.set_timeout(5s);
    return l;
  }

  velmor::testing::TempDir dir_;
  Options options_;
  std::ostringstream console_;
  platform::Context context_ = velmor::testing::context_with_environment({});
  ConsoleLogger logger_{false, console_, context_};
  std::unique_ptr<LogFile> log_ = LogFile::open((dir_ / "install.log").string()).file;
  velmor::testing::RecordingUserInterface ui_;
};

TEST_F(RegistrationTest, OptionWordsAndToolPathsForBothPlatforms) {
  struct Case {
    const char* platform;
    const char* product;
    const char* words;
  };
  for (const Case& c : {Case{"windows", "lumetra", " --qn2id --setldir --file_assoc"},
                        Case{"windows", "lumetra_free", " --qn2id --setldir --file_assoc"},
                        Case{"windows", "programmer", " --qn2id"},
                        Case{"linux", "lumetra", " --qn2id"},
                        Case{"linux", "programmer", " --qn2id"}}) {
    // Only strings are computed in this test and no tool is started, so either platform can be set
    // on any host.
    options_.platform = c.platform;
    EXPECT_EQ(lureg(Dialogs::none).get_register_command(c.product), c.words) << c.platform << " " << c.product;
  }
  options_.platform = "windows";
  options_.target_dir = "C:\\Velmor";
  // The directory is not always the product key: programmer lives in luprogrammer, and the free
  // edition shares lumetra with the full one. Separators and suffix follow the platform option,
  // not the host.
  EXPECT_EQ(lureg(Dialogs::none).get_lureg_exe_path("programmer"), "C:\\Velmor\\luprogrammer\\bin\\lureg.exe");
  EXPECT_EQ(lureg(Dialogs::none).get_64bit_lureg_exe_path("lumetra_free"), "C:\\Velmor\\lumetra\\bin64\\lureg.exe");
  options_.platform = "linux";
  options_.target_dir = "/opt/v";
  EXPECT_EQ(lureg(Dialogs::none).get_lureg_exe_path("lumetra"), "/opt/v/lumetra/bin/lureg");
  EXPECT_FALSE(Lureg::is_valid_product("sylvar"));
}

TEST_F(RegistrationTest, ASelectionWithoutLumetraOrProgrammerRunsNothing) {
  // The tool exists, so an empty command list shows that the product was passed over, not that its
  // program was missing.
  tool("sylvar/bin/lureg");
  select({{"sylvar", "Sylvar"}, {"devices", "Devices"}});
  Lureg l = lureg(Dialogs::shown);
  l.register_installation();
  l.install_jtag_server();
  EXPECT_TRUE(l.commands_run().empty());
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(RegistrationTest, RegistersEachValidProductAndPassesOverAMissingTool) {
  tool("lumetra/bin/lureg");
  select({{"lumetra", "Lumetra"}, {"travik_ve", "Travik"}, {"programmer", "Programmer"}});
  Lureg quiet = lureg(Dialogs::none);
  quiet.register_installation();
  // Compared before the second run, which would append another line. Travik is not a valid product
  // for registration and is skipped without a message, while the programmer's tool was never
  // created.
  EXPECT_THAT(calls(), ElementsAre("lumetra/bin/lureg" + lumetra_words()));
  EXPECT_TRUE(ui_.messages.empty());  // the command line says nothing about the missing tool
  EXPECT_THAT(velmor::testing::read_file(dir_ / "install.log"), HasSubstr(">>> Registering Lumetra ...\n"));

  lureg(Dialogs::shown).register_installation();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            format_message("lureg_not_exist", {"Programmer", (dir_ / "luprogrammer" / "bin" /
                                                              ("lureg" + std::string(exe_suffix(options_.platform))))
                                                                 .string()}));
  EXPECT_THAT(ui_.busy_texts, ElementsAre(">>> Registering Lumetra ..."));
  // Zero means that each busy notice that was opened has also been closed.
  EXPECT_EQ(ui_.open_busy_notices, 0);
}

TEST_F(RegistrationTest, ATimedOutToolIsKilledAndReportedOnlyInDialogMode) {
  const std::string path = tool("lumetra/bin/lureg", {.hangs = true});
  select({{"lumetra", "Lumetra"}});
  for (Dialogs dialogs : {Dialogs::none, Dialogs::shown}) {
    Lureg l = lureg(dialogs);
    l.set_timeout(100ms);
    l.register_installation();
  }
  // Both runs share ui_, so a single message in total shows that the run without dialogs reported
  // nothing.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, format_message("lureg_failed", {"Lumetra", path + lumetra_words()}));
  EXPECT_FALSE(ui_.elapsed_reports.empty());
}

TEST_F(RegistrationTest, JtagServerRunsThe64BitToolOnlyOnA64BitSystem) {
  tool("lumetra/bin/lureg");
  tool("lumetra/bin64/lureg");
  tool("luprogrammer/bin/lureg");
  select({{"lumetra", "Lumetra"}, {"programmer", "Programmer"}});
  lureg(Dialogs::shown).install_jtag_server();
  EXPECT_THAT(calls(), ElementsAre("lumetra/bin/lureg --jtag", "lumetra/bin64/lureg --jtag --silent",
                                   "luprogrammer/bin/lureg --jtag"));
  // Clears the record so that the next comparison sees only the calls of the 32-bit run. The bin64
  // tool is still in place, and only the width keeps it from being called.
  fs::remove(calls_path());
  lureg(Dialogs::shown, SystemWidth::bits32).install_jtag_server();
  EXPECT_THAT(calls(), ElementsAre("lumetra/bin/lureg --jtag", "luprogrammer/bin/lureg --jtag"));
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_THAT(velmor::testing::read_file(dir_ / "install.log"), HasSubstr(">>> Installing JTAG Server ...\n"));
}

TEST_F(RegistrationTest, TheFirstFailingJtagCommandEndsTheStep) {
  const std::string first = tool("lumetra/bin/lureg", {.status = 2});
  const std::string second = tool("lumetra/bin64/lureg");
  select({{"lumetra", "Lumetra"}});
  lureg(Dialogs::shown).install_jtag_server();
  EXPECT_THAT(calls(), ElementsAre("lumetra/bin/lureg --jtag"));
  ASSERT_EQ(ui_.messages.size(), 1u);
  // The message lists both planned commands, each on its own line, although the first ended with
  // status 2 and the second was never started.
  EXPECT_EQ(ui_.messages[0].text,
            format_message("error_installing_jtagserver",
                           {"", "\n> " + first + " --jtag\n> " + second + " --jtag --silent"}));
}

}  // namespace
}  // namespace velmor
