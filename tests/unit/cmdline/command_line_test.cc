/*
 * Tests how arguments and environment variables become Options, and how the help and usage texts
 * are laid out. The parsing tests go through parse, which wraps a map of variables in a fake
 * platform context and hands it to parse_command_line. The outcome comes back in two parts: a
 * status with an error text, and the Options object filled in place. The help tests start from one
 * shared description of the program, and vary its platform or the line width.
 */
#include "engine/cmdline/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "support/fake_context.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

platform::Context fake_env(std::map<std::string, std::string> vars = {}) {
  // Inside namespace velmor, testing means velmor::testing, which is why GoogleTest's own names
  // are written with a leading :: in this file.
  return testing::context_with_environment(std::move(vars));
}

// The caller owns the Options, so a second call with the same object starts from what the first
// one left. Tests that check fields after several parses use a new object for each.
ParseResult parse(const std::vector<std::string>& args, Options& o,
                  std::map<std::string, std::string> env = {}) {
  return parse_command_line(args, o, fake_env(std::move(env)));
}

TEST(CommandLine, DefaultsWithoutOptionsOrEnvironment) {
  Options o;
  ASSERT_EQ(parse({}, o).status, ParseStatus::ok);
  EXPECT_TRUE(o.install.empty());
  EXPECT_FALSE(o.install_all);
  // This and local_install start out true; the flags test further down sees both turned off.
  EXPECT_TRUE(o.install_full);
  EXPECT_TRUE(o.local_install);
  EXPECT_FALSE(o.temp_dir);
  EXPECT_FALSE(o.uninstall);
  EXPECT_FALSE(o.test_conf);
  EXPECT_FALSE(o.no_space_check);
  EXPECT_FALSE(o.use_curl);
}

TEST(CommandLine, EnvironmentSwitchesCountAnyNonEmptyText) {
  Options o;
  // The values 0, false and no still switch things on, since the text is not interpreted. TMP and
  // VINST_TEST are different: their text is kept as the value.
  ASSERT_EQ(parse({}, o,
                  {{"VINST_NO_SPACE_CHECK", "0"}, {"VINST_NO_PBAR", "false"}, {"VINST_NO_NSISLOG", "x"},
                   {"VINST_USE_CURL", "1"}, {"VINST_MOCK", "no"}, {"VINST_TEST", "/t.ini"},
                   {"TMP", "/var/tmp"}})
                .status,
            ParseStatus::ok);
  EXPECT_TRUE(o.no_space_check);
  EXPECT_TRUE(o.no_progress_bar);
  EXPECT_TRUE(o.no_nsis_progress);
  EXPECT_TRUE(o.use_curl);
  EXPECT_TRUE(o.mock_install);
  EXPECT_EQ(o.test_conf, "/t.ini");
  EXPECT_EQ(o.temp_dir, "/var/tmp");

  // A second object is needed because the first already has the switch on. An empty value leaves a
  // switch off, while an empty TMP is still stored.
  Options empty;
  ASSERT_EQ(parse({}, empty, {{"VINST_NO_SPACE_CHECK", ""}, {"TMP", ""}}).status, ParseStatus::ok);
  EXPECT_FALSE(empty.no_space_check);
  EXPECT_EQ(empty.temp_dir, "");  // set, though empty
}

TEST(CommandLine, ProxyPasswordFromTheEnvironmentUnlessGivenOnTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::optional<std::string> password;
  };
  // The command line wins over the environment. An empty variable counts as no password at all,
  // unlike an empty TMP, which is kept as an empty directory.
  const Case cases[] = {
      {{}, {{"LUMETRA_DL_PROXYPASS", "s3cret"}}, "s3cret"},
      {{"--password=typed"}, {{"LUMETRA_DL_PROXYPASS", "s3cret"}}, "typed"},
      {{}, {{"LUMETRA_DL_PROXYPASS", ""}}, std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Options o;
    ASSERT_EQ(parse(c.args, o, c.env).status, ParseStatus::ok);
    EXPECT_EQ(o.proxypass, c.password) << (c.args.empty() ? "(no arguments)" : c.args.front());
  }
}

TEST(CommandLine, ValueForms) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  const Case cases[] = {
      {{"--target=/opt/x"}, "/opt/x"},
      {{"--target", "/opt/x"}, "/opt/x"},
      {{"-t", "/opt/x"}, "/opt/x"},
      {{"-t/opt/x"}, "/opt/x"},
      {{"--tar=/opt/x"}, "/opt/x"},      // unique prefix
      {{"--targ", "/opt/x"}, "/opt/x"},  // unique prefix, separate value
      {{"--target", "-dash"}, "-dash"},  // a value may begin with a dash
      {{"stray", "--target=/a", "words"}, "/a"},  // non-options are ignored
  };
  for (const auto& c : cases) {
    Options o;
    // A failed parse stops the test here, since the target would mean nothing after it.
    ASSERT_EQ(parse(c.args, o).status, ParseStatus::ok) << c.args[0];
    EXPECT_EQ(o.target_dir, c.target) << c.args[0];
  }
}

TEST(CommandLine, RepeatedListOptionsAndFlags) {
  Options o;
  // List options add to their list in command-line order, whichever form they are written in. An
  // explicit empty value is an item of its own, so the two uninstall options give an empty string
  // and then devices.
  ASSERT_EQ(parse({"-i", "lumetra", "--install=sylvar", "-ilumetra_64bit", "--uninstall=",
                   "--uninstall", "devices", "-a", "-w", "-n", "--auto", "--proxy-ntlm", "--debug",
                   "--mock", "--test=/t.ini"},
                  o)
                .status,
            ParseStatus::ok);
  EXPECT_EQ(o.install, (std::vector<std::string>{"lumetra", "sylvar", "lumetra_64bit"}));
  // Guards the dereference below. The list is optional, so an option that was not given differs
  // from one given with an empty value.
  ASSERT_TRUE(o.uninstall);
  EXPECT_EQ(*o.uninstall, (std::vector<std::string>{"", "devices"}));
  EXPECT_TRUE(o.install_all);
  EXPECT_FALSE(o.install_full);
  EXPECT_FALSE(o.local_install);
  EXPECT_TRUE(o.force);
  EXPECT_TRUE(o.proxy_type_ntlm);
  EXPECT_TRUE(o.debug);
  EXPECT_TRUE(o.mock_install);
  EXPECT_EQ(o.test_conf, "/t.ini");
}

TEST(CommandLine, AbbreviationsKeepTheirMeaningBesideTheFleetOptions) {
  struct Case {
    std::vector<std::string> args;
    bool curl, standalone, check;
    std::optional<int> status_fd;
    std::optional<std::string> target;
  };
  // Some short prefixes fit two options and still have a fixed winner. Both --st and --sta could
  // begin --standalone or --status-fd and mean the first; one letter more, --stat fits only the
  // second. Likewise --c means curl, and --ch is needed to set check. In the row with -t, --st is
  // consumed as the target and --c is then read as an option. A bare -- ends the options, so what
  // follows it is ignored.
  const Case cases[] = {
      {{"--c"}, true, false, false, {}, {}},
      {{"--st"}, false, true, false, {}, {}},
      {{"--sta"}, false, true, false, {}, {}},
      {{"--ch"}, false, false, true, {}, {}},
      {{"--stat=3"}, false, false, false, 3, {}},
      {{"--status-fd", "4"}, false, false, false, 4, {}},
      // An option's value is never taken for an option, abbreviated or not.
      {{"--target", "--c"}, false, false, false, {}, "--c"},
      {{"-t", "--st", "--c"}, true, false, false, {}, "--st"},
      {{"--", "--c"}, false, false, false, {}, {}},
  };
  for (const auto& c : cases) {
    Options o;
    ASSERT_EQ(parse(c.args, o).status, ParseStatus::ok) << c.args.front();
    EXPECT_EQ(o.use_curl, c.curl) << c.args.front();
    EXPECT_EQ(o.standalone, c.standalone) << c.args.front();
    EXPECT_EQ(o.check, c.check) << c.args.front();
    EXPECT_EQ(o.status_fd, c.status_fd) << c.args.front();
    EXPECT_EQ(o.target_dir, c.target) << c.args.front();
  }
}

TEST(CommandLine, UnusableCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // Messages give the full name for an abbreviated long option, so --tar is reported as --target,
  // but a short option stays as typed. An alias is reported under the main name: --auto=1
  // complains about --force. An equals sign with nothing after it still counts as a value, as
  // --vers= shows. An ambiguous prefix lists its candidates.
  const Case cases[] = {
      {{"--bogus"}, "no such option: --bogus"},
      {{"-x"}, "no such option: -x"},
      {{"--pro=x"},
       "ambiguous option: --pro (--proxyhost, --proxy-digest, --proxy-basic, --proxy-ntlm, "
       "--program_folder?)"},
      {{"--target"}, "--target option requires 1 argument"},
      {{"--tar"}, "--target option requires 1 argument"},
      {{"-t"}, "-t option requires 1 argument"},
      {{"--gui=yes"}, "--gui option does not take a value"},
      // Every flag answers a value with the usage error, the built-in ones included.
      {{"--version=1"}, "--version option does not take a value"},
      {{"--vers="}, "--version option does not take a value"},
      {{"--help=x"}, "--help option does not take a value"},
      {{"--auto=1"}, "--force option does not take a value"},
      {{"--mock=on"}, "--mock option does not take a value"},
  };
  for (const auto& c : cases) {
    Options o;
    auto r = parse(c.args, o);
    EXPECT_EQ(r.status, ParseStatus::error) << c.args[0];
    EXPECT_EQ(r.error, c.reason) << c.args[0];
  }
}

TEST(CommandLine, HelpAndVersionEndTheParse) {
  Options o;
  // Parsing stops at --help, so the unknown option after it raises no error.
  EXPECT_EQ(parse({"--help", "--bogus"}, o).status, ParseStatus::help);
  EXPECT_EQ(parse({"-h"}, o).status, ParseStatus::help);
  EXPECT_EQ(parse({"--vers"}, o).status, ParseStatus::version);
}

// Every run of white space as one blank, so wrapped texts compare with their source.
std::string collapse_blanks(const std::string& text) {
  std::string out;
  for (char ch : text) {
    bool blank = ch == ' ' || ch == '\n';
    // Drops a blank that follows one already written, so a line break plus indentation shrinks to
    // one blank. The empty check comes first because back() needs at least one character. Blanks
    // at the very start shrink to one, and tabs are copied unchanged.
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : ch;
  }
  return out;
}

// The names and version here reappear word for word in the expected texts below, so they have to
// change together.
CommandLineContext context() {
  return {"velmor_installer_cmd", "12.1.0.177", {"Arvon", "Kestrel", "Tamsin"}, "linux"};
}

TEST(CommandLineHelp, ListsEveryVisibleOptionWithValueNames) {
  auto help = help_text(context(), 78);
  EXPECT_THAT(help, StartsWith("Usage: velmor_installer_cmd [options]\n"
                               "Velmor Software Installer command-line 12.1.0.177\n\nOptions:\n"));
  // Short names come before long ones, and the value name follows both. It need not match the
  // option: --username shows PROXYUSER.
  for (const char* form :
       {"-i INSTALL, --install=INSTALL", "--families=FAMILIES", "-a, --all", "-f, --full",
        "-w, --web", "-n, --net", "-s INSTALLER_DIR, --source=INSTALLER_DIR",
        "-t TARGET_DIR, --target=TARGET_DIR", "--temp=TEMP_DIR", "--proxyhost=PROXYHOST",
        "--username=PROXYUSER", "--password=PROXYPASS", "--program_folder=PROGRAM_FOLDER",
        "--uninstall=UNINSTALL", "--force, --auto", "--inspect", "--version", "-h, --help"})
    EXPECT_THAT(help, HasSubstr(form)) << form;
  for (const char* hidden : {"--skip_setup", "--dvd", "--standalone", "--debug", "--curl", "--mock",
                             "--no-progress-bar", "--test"})
    EXPECT_THAT(help, ::testing::Not(HasSubstr(std::string(hidden) + " "))) << hidden;
}

TEST(CommandLineHelp, WrapsToTheWidthAndKeepsTheTexts) {
  for (int width : {60, 78, 118}) {
    auto help = help_text(context(), width);
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
      // Skips lines whose first dash is in the third column, where the option forms start.
      if (line.find("--") == 2 || line.find("-") == 2) continue;  // option forms may be longer
      EXPECT_LE(line.size(), static_cast<size_t>(width)) << line;
    }
    // Joined back into one paragraph, the texts are whole.
    auto flat = collapse_blanks(help);
    EXPECT_THAT(flat, HasSubstr("Legal values include: Arvon, Kestrel, Tamsin")) << width;
    EXPECT_THAT(flat, HasSubstr("Launch Velmor Installer in the GUI mode. Requires a valid X "
                                "display on Linux operating systems."));
    EXPECT_THAT(flat, HasSubstr("Legal values include: 'lumetra' for Lumetra; 'devices' for"));
    // Searched in the wrapped text, not the flattened one, so the example path must survive
    // unbroken at all three widths.
    EXPECT_THAT(help, HasSubstr("--source=/tmp/downloads"));
  }
}

TEST(CommandLineHelp, PlatformExamplesAndUsageError) {
  auto ctx = context();
  ctx.platform = "windows";
  // At width 200 the sought phrases stay on one line, so they can be matched without collapsing
  // blanks, including the double blank before Example.
  auto help = help_text(ctx, 200);
  EXPECT_THAT(help, HasSubstr("installation files.  Example: --source=d:\\downloads"));
  EXPECT_THAT(help, HasSubstr("Example: --target=c:\\velmor"));
  // A usage error repeats the heading but not the option list, and puts the program name before
  // the message.
  EXPECT_EQ(usage_error_text(context(), "no such option: --x"),
            "Usage: velmor_installer_cmd [options]\nVelmor Software Installer command-line "
            "12.1.0.177\n\nvelmor_installer_cmd: error: no such option: --x\n");
}

}  // namespace
}  // namespace velmor
