/*
 * Checks which products a removal picks, what it asks the user and what is left on disk
 * afterwards, for the command line, the wizard and a simulated Windows. Installations are built as
 * real files: a marker and an installed-files list per product, plus an optional record in the
 * "installer" directory. The request travels in options.uninstall and options.force, and the
 * wrapper already decides on construction whether the record is usable, so files and options must
 * be in place before it is built. The table-driven tests share one directory and one set of
 * options, and therefore reset whatever an earlier row could leave behind.
 */
#include "engine/uninstall/uninstaller_wrapper.h"

#include "engine/install/velmor_installer.h"
#include "engine/uninstall/installer_parent.h"
#include "engine/uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/console/console_user_interface.h"
#include "engine/core/formatting.h"
#include "engine/platform/file_system.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "installation_fixture.h"
#include "support/scripted_program.h"
#include "support/tree_listing.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using testing::InstallationFixture;
using testing::list_tree;
using testing::outside_of;
using testing::ScriptedRunner;
using testing::ScriptedUserInterface;

// Takes the place of the installer that owns the "installer" directory. It notes the request and
// deletes nothing, so a test can tell a clean-up asked of the parent from one the wrapper does
// itself.
class RecordingParent : public UninstallParent {
 public:
  void cleanup_installer_dir(const std::string& target_dir, const InstallationConfigData* record) override {
    cleaned.push_back(target_dir);
    had_record = record != nullptr;
  }
  std::vector<std::string> cleaned;
  bool had_record = false;
};

class UninstallerWrapperTest : public ::testing::Test, public InstallationFixture {
 protected:
  // A host that brings its own user interface keeps it; otherwise the scripted one is filled in.
  // The wrapper receives pointers to members of the fixture, so it must not outlive the test.
  UninstallerWrapper wrapper(FrontEnd front_end, UninstallHost host = {}) {
    if (host.ui == nullptr) host.ui = &ui;
    return UninstallerWrapper(options, target(), logger, nullptr, front_end, &parent, host);
  }
  std::string list(const std::vector<std::string>& titles) {
    return format_product_title_to_list_item(titles);
  }

  ScriptedUserInterface ui;
  RecordingParent parent;
};

TEST_F(UninstallerWrapperTest, ChoosesTheProductsToRemove) {
  struct Case {
    std::string name;
    // No value means that no record is written and products have to be found by their marker
    // files.
    std::optional<std::vector<std::string>> record;  // products of a record of release 12.1/177
    // Build "177" counts as the same release as the running installer. A different build makes the
    // removal ignore the request and take everything installed.
    std::string record_build;
    std::vector<std::string> installed;  // products installed by hand
    bool web_edition;                    // the free-edition marker in "lumetra"
    std::vector<std::string> request;
    // What is found on disk, before the request and the edition are taken into account; "removed"
    // is what remains after that.
    std::vector<std::string> existing;
    std::vector<std::string> removed;
  };
  // In the first row the request is orvikeds, travik_ve, lumetra. travik_ve is not installed and
  // drops out, and the rest keeps the order of the request, not of the record. In the rows on both
  // editions the two products share a marker, so both are found although one is installed, and the
  // free-edition file decides which of them is removed.
  const Case cases[] = {
      {"same release: the requested installed products, in request order", std::vector<std::string>{"lumetra", "sylvar", "orvikeds"},
       "177", {"lumetra", "sylvar", "orvikeds"}, false, {"orvikeds", "travik_ve", "lumetra"},
       {"lumetra", "sylvar", "orvikeds"}, {"orvikeds", "lumetra"}},
      {"same release, nothing requested: all catalogue products installed", std::vector<std::string>{"lumetra", "sylvar"},
       "177", {"lumetra", "sylvar"}, false, {}, {"lumetra", "sylvar"}, {"lumetra", "sylvar"}},
      {"another build: everything installed, whatever was requested", std::vector<std::string>{"lumetra", "sylvar"},
       "170", {"lumetra", "sylvar"}, false, {"sylvar"}, {"lumetra", "sylvar"}, {"lumetra", "sylvar"}},
      {"no record: found by the catalogue's markers, every one removed", std::nullopt, "",
       {"sylvar", "orvikeds"}, false, {"orvikeds"}, {"sylvar", "orvikeds"}, {"sylvar", "orvikeds"}},
      {"a recorded product whose marker is gone is not installed", std::vector<std::string>{"lumetra", "orvikeds"},
       "177", {"lumetra"}, false, {}, {"lumetra"}, {"lumetra"}},
      {"both editions: the web-edition marker says free", std::nullopt, "", {"lumetra"}, true, {},
       {"lumetra", "lumetra_free"}, {"lumetra_free"}},
      {"both editions: no web-edition marker says subscription", std::nullopt, "", {"lumetra"}, false, {},
       {"lumetra", "lumetra_free"}, {"lumetra"}},
      {"both editions' 64-bit parts share a marker too: the subscription's", std::nullopt, "",
       {"lumetra", "lumetra_64bit"}, false, {}, {"lumetra", "lumetra_64bit", "lumetra_free", "lumetra_free_64bit"},
       {"lumetra", "lumetra_64bit"}},
      {"both editions' 64-bit parts share a marker too: the free edition's", std::nullopt, "",
       {"lumetra_free", "lumetra_free_64bit"}, true, {},
       {"lumetra", "lumetra_64bit", "lumetra_free", "lumetra_free_64bit"}, {"lumetra_free", "lumetra_free_64bit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "target");
    for (const std::string& product : c.installed) install(product, {});
    if (c.record) write_record(*c.record, "12.1", c.record_build);
    // An empty file will do: its presence selects the free edition.
    if (c.web_edition) dir.write("target/lumetra/linux/luvweid.fil", "");
    // A row without products assigns an empty list, which must mean "everything", not "nothing".
    options.uninstall = c.request;
    UninstallerWrapper w = wrapper(FrontEnd::command_line);
    const auto existing = w.get_existing_install_product();
    EXPECT_EQ(existing, c.existing);
    // The second step works on the list found by the first, so both are checked on the same
    // wrapper.
    EXPECT_EQ(w.get_uninstall_product_list(existing), c.removed);
  }
}

// The product names come from the record written by the fixture, hence the "Recorded" titles
// instead of the catalogue's.
TEST_F(UninstallerWrapperTest, QuestionTexts) {
  install("lumetra", {});
  install("sylvar", {});
  const std::string names = list({"Recorded lumetra", "Recorded sylvar"});
  const std::string note_10_0 = format_message("uninstall_tavrel_10_0", {"10.0 SP1", target()});
  struct Case {
    std::string name;
    std::string build;
    std::string version;
    FrontEnd front_end;
    // True when the question comes up because an installation would go on top of an existing one,
    // false when the user asked for the removal.
    bool automatic;
    std::string expected;
  };
  // The command line adds " [y/n]", the wizard does not because it has buttons. Another build gets
  // a text without product names, since everything goes. The 10.0 note comes last, after the
  // answer hint, and repeats the version with its service pack.
  const Case cases[] = {
      {"requested, command line", "177", "12.1", FrontEnd::command_line, false,
       format_message("uninstall_products", {names}) + " [y/n]"},
      {"requested, wizard", "177", "12.1", FrontEnd::wizard, false, format_message("uninstall_products", {names})},
      {"automatic, same release", "177", "12.1", FrontEnd::command_line, true,
       format_message("existing_install", {names}) + " [y/n]"},
      {"automatic, another build", "176", "12.1", FrontEnd::wizard, true,
       format_message("existing_install_diff_version")},
      {"automatic over 10.0 with a service pack", "100", "10.0 SP1", FrontEnd::command_line, true,
       format_message("existing_install_diff_version") + " [y/n]" + note_10_0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the record of the row before; the wrapper has to be built after it to see the new
    // version and build.
    write_record({"lumetra", "sylvar"}, c.version, c.build);
    UninstallerWrapper w = wrapper(c.front_end);
    EXPECT_EQ(w.get_uninstall_message({"lumetra", "sylvar"}, c.automatic), c.expected);
  }
}

// Runs the real console interface on string streams, so the prompt, the reply and the removal are
// checked together.
TEST_F(UninstallerWrapperTest, CommandLineAnswers) {
  struct Case {
    std::string name;
    bool automatic;
    bool force;
    std::string reply;
    bool ok;
    std::string text;
    bool removed;
    bool cleaned;
  };
  // Declining means different things. A requested removal that is declined is still a success with
  // no text, while a declined automatic one fails, because the installation cannot go on. "yes" is
  // not "y" and counts as declining.
  const Case cases[] = {
      {"requested, y", false, false, "y\n", true, "", true, true},
      {"requested, anything else keeps everything", false, false, "yes\n", true, "", false, false},
      {"automatic, declined", true, false, "n\n", false,
       "Cannot install on top of an existing install, terminating process.", false, false},
      {"automatic, y: removed, the installer directory is left to the installation", true, false, "y\n", true,
       "", true, false},
      {"requested with --force", false, true, "", true, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "target");
    install("lumetra", {"lumetra/bin/tool"});
    write_record({"lumetra"});
    options.force = c.force;
    options.uninstall.reset();
    // The parent and the console live as long as the test, so entries of earlier rows would
    // otherwise be counted for this one.
    parent.cleaned.clear();
    console.str("");
    std::istringstream in(c.reply);
    std::ostringstream out;
    ConsoleUserInterface console_ui(logger, c.force ? Forced::yes : Forced::no, in, out);
    UninstallHost host;
    host.ui = &console_ui;
    UninstallerWrapper w = wrapper(FrontEnd::command_line, host);
    // Must be asked for before the run, as a successful removal takes away the product the text is
    // built from.
    const std::string question = w.get_uninstall_message({"lumetra"}, c.automatic);
    const auto [ok, text] = w.run_command_line_uninstall(c.automatic);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(fs::exists(dir / "target/lumetra/bin/tool"), !c.removed);
    // The parent is asked to clean up just after a requested removal that was carried out. An
    // automatic one leaves the directory alone because the installation that follows still needs
    // it.
    EXPECT_EQ(parent.cleaned, c.cleaned ? std::vector<std::string>{target()} : std::vector<std::string>{});
    if (c.force) {
      // With --force nothing is read or prompted, but question and answer still go to the log, so
      // the log shows what was agreed to.
      EXPECT_NE(console.str().find(question + " y\n"), std::string::npos) << console.str();
      EXPECT_EQ(out.str(), "");
    } else {
      EXPECT_EQ(out.str(), question + " ");
    }
  }
}

// With nothing on disk there is no record to take names from, so the message uses the catalogue
// titles of the requested products. Without a request the name is left empty. Both are failures,
// not silent successes.
TEST_F(UninstallerWrapperTest, CommandLineWithNothingInstalledNamesTheRequest) {
  options.uninstall = std::vector<std::string>{"lumetra", "sylvar"};
  UninstallerWrapper w = wrapper(FrontEnd::command_line);
  EXPECT_EQ(w.run_command_line_uninstall(),
            std::make_pair(false, format_message("no_existing_installation",
                                                 {"Lumetra Subscription Edition and Sylvar DSP Builder", target()})));
  options.uninstall.reset();
  UninstallerWrapper w2 = wrapper(FrontEnd::command_line);
  EXPECT_EQ(w2.run_command_line_uninstall().second, format_message("no_existing_installation", {"", target()}));
}

// Uses the real InstallerParent instead of the recording one, so that the "installer" directory
// and finally the target itself are really deleted.
TEST_F(UninstallerWrapperTest, ARequestedCompleteUninstallLeavesNothingOfTheInstallation) {
  install("lumetra", {"lumetra/bin/tool"});
  install("sylvar", {"lumetra/sylvar/bin/s"});
  write_record({"lumetra", "sylvar"});
  // A log written by the installer belongs to no product's list, yet it must not keep the target
  // directory alive.
  dir.write("target/velmor_installer_12.1.log", "log");
  // Lies beside the target, in the directory given as exe_dir, and has to survive. The comparison
  // with the listing taken before the run checks this.
  dir.write("exe/lumetra_dl", "");
  const auto before = list_tree(dir.path());
  options.force = true;
  std::ostringstream terminal;
  InstallerHost installer_host;
  installer_host.exe_dir = (dir / "exe").string();
  installer_host.terminal = &terminal;
  // Hides the variables of the machine that runs the test, so they cannot change the result.
  installer_host.context.environment = [](const std::string&) { return std::nullopt; };
  VelmorInstaller installer(options, installer_host);
  // The parent refers to the installer and the wrapper to the parent, so they are declared in this
  // order and destroyed in reverse.
  InstallerParent owner(installer);
  UninstallHost host;
  host.ui = &ui;
  UninstallerWrapper w(options, target(), logger, nullptr, FrontEnd::command_line, &owner, host);
  EXPECT_EQ(w.run_command_line_uninstall(), std::make_pair(true, std::string())) << console.str();
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_EQ(outside_of(list_tree(dir.path()), "target"), outside_of(before, "target"));
  EXPECT_NE(terminal.str().find(">>> Removing " + in_target("installer") + " ... "), std::string::npos);
}

// lumetra was not requested and stays, so the record is still needed and the parent must not be
// asked to clean up.
TEST_F(UninstallerWrapperTest, APartialRemovalKeepsTheInstallerDirectory) {
  install("lumetra", {"lumetra/bin/tool"});
  install("orvikeds", {"orvikeds/bin/tool"});
  write_record({"lumetra", "orvikeds"});
  options.uninstall = std::vector<std::string>{"orvikeds"};
  options.force = true;
  UninstallerWrapper w = wrapper(FrontEnd::command_line);
  EXPECT_EQ(w.run_command_line_uninstall(), std::make_pair(true, std::string()));
  EXPECT_FALSE(fs::exists(dir / "target/orvikeds"));
  EXPECT_TRUE(fs::exists(dir / "target/lumetra/bin/tool"));
  EXPECT_TRUE(parent.cleaned.empty());
}

TEST_F(UninstallerWrapperTest, AFailedProductStopsTheRemovalAndNamesItsDirectory) {
  install("sylvar", {"lumetra/sylvar/bin/s"});
  install("orvikeds", {"orvikeds/bin/tool"});
  write_record({"sylvar", "orvikeds"});
  // Without its installed-files list the removal of sylvar fails, though its marker and files are
  // still there.
  fs::remove(dir / "target/lumetra/sylvar/.sylvar_install_files.txt");
  UninstallerWrapper w = wrapper(FrontEnd::command_line);
  // Calls the removal step directly, without a question. Products go in the given order and the
  // first failure ends the run, so orvikeds stays untouched. The text combines the product's own
  // failure message with advice naming the same directory.
  const auto [ok, text] = w.do_uninstall({"sylvar", "orvikeds"});
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, format_message("uninstall_failed2", {"Recorded sylvar", in_target("lumetra/sylvar")}) +
                      "\nPlease remove '" + in_target("lumetra/sylvar") +
                      "' manually or select a different target install directory.");
  EXPECT_TRUE(fs::exists(dir / "target/orvikeds/bin/tool"));  // never reached
}

// A 64-bit part has its own installed-files list but may have no section in the record. Requesting
// "lumetra" alone has to remove it either way.
TEST_F(UninstallerWrapperTest, RemovingAProductRemovesThePartsMergedIntoIt) {
  struct Case {
    std::string name;
    std::vector<std::string> recorded;  // sections of the record
    bool part_list_lost;                // the 64-bit part's installed-files list is gone
    bool ok;
  };
  // In the second row the part can be reached both through its own section and as a part of
  // lumetra; removing it twice must not turn the success into a failure.
  const Case cases[] = {
      {"the 64-bit part merged into the Lumetra section", {"lumetra"}, false, true},
      {"the 64-bit part with a section of its own, removed once", {"lumetra", "lumetra_64bit"}, false, true},
      {"a part that cannot be removed fails the removal", {"lumetra"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "target");
    install("lumetra", {"lumetra/bin/tool"});
    install("lumetra_64bit", {"lumetra/bin64/tool64", "lumetra/linux64/lumetra64.conf"});
    write_record(c.recorded);
    // Makes just the part fail: the product's own list is still complete.
    if (c.part_list_lost) fs::remove(dir / "target/lumetra/.lumetra_64bit_install_files.txt");
    options.uninstall = std::vector<std::string>{"lumetra"};
    options.force = true;
    UninstallerWrapper w = wrapper(FrontEnd::command_line);
    const auto [ok, text] = w.run_command_line_uninstall();
    EXPECT_EQ(ok, c.ok) << text << console.str();
    if (c.ok) {
      EXPECT_FALSE(fs::exists(dir / "target/lumetra")) << console.str();
      // The part's own row (the wizard's modify page lists recorded sections) is
      // then removed already: its removal is no failure.
      Uninstaller part(options, "lumetra_64bit", "12.1", target(), logger, nullptr, FrontEnd::wizard, {});
      EXPECT_TRUE(part.uninstall().first) << console.str();
    } else {
      // Searches instead of comparing because more text may surround the message. It names the
      // part, not the requested product, while the directory is the one they share.
      EXPECT_NE(text.find(format_message("uninstall_failed2", {"Lumetra Subscription Edition (64-bit)",
                                                               in_target("lumetra")})),
                std::string::npos)
          << text;
      // The product itself stays installed, for a rerun to find and finish.
      EXPECT_TRUE(fs::exists(dir / "target/lumetra/linux/instanceguid.txt"));
      // The product's file is still there after the part has failed, so the part is tried before
      // the product's own files are removed.
      EXPECT_TRUE(fs::exists(dir / "target/lumetra/bin/tool"));
    }
  }
}

// A section name is turned into a directory below the target, so "lumetra/.." would mean the
// target itself, and removing that would take the user's notes along. Such names must never reach
// the removal.
TEST_F(UninstallerWrapperTest, TamperedEmptyOrGarbledRecordsNeverNameDirectories) {
  struct Case {
    std::string name;
    std::string record;  // the record's text
    // False when the record offers no usable section; the products are then found by their
    // markers, as if there were no record.
    bool record_used;
  };
  // Everything but the section name is plausible: the marker path exists and the build matches.
  // The name alone must rule the section out.
  const std::string tampered = "[lumetra/..]\nproduct_name = Lumetra\nversion = 10.0\nbuild = 177\ninstanceguid = " +
                               in_target("lumetra/linux/instanceguid.txt") + "\n\n";
  const std::string lumetra = "[lumetra]\nversion = 12.1\nbuild = 177\ninstanceguid = " +
                              in_target("lumetra/linux/instanceguid.txt") + "\n\n";
  const Case cases[] = {
      {"only a section naming the target: the markers find the installation", tampered, false},
      {"a tampered section beside a real one is passed over", lumetra + tampered, true},
      {"an empty record", "", false},
      {"a garbled record", "\x01\xff[lumetra\nversion\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "target");
    install("lumetra", {"lumetra/bin/tool"});
    // Is in no product's list, so it shows whether a removal went beyond the installed files.
    dir.write("target/notes.txt", "the user's own");
    dir.write("target/installer/velmor_installer.ini", c.record);
    options.uninstall.reset();
    options.force = true;
    UninstallerWrapper w = wrapper(FrontEnd::command_line);
    // Read straight after construction: the choice between record and markers is already made
    // there.
    EXPECT_EQ(w.use_config_file, c.record_used);
    // Without the record both editions' shared marker is found; the removal takes
    // the one really there.
    const std::vector<std::string> found =
        c.record_used ? std::vector<std::string>{"lumetra"} : std::vector<std::string>{"lumetra", "lumetra_free"};
    EXPECT_EQ(w.get_existing_install_product(), found);
    // Must succeed even when both editions are listed although one is installed; the second one
    // must not be reported as a failure.
    const auto [ok, text] = w.run_command_line_uninstall();
    EXPECT_TRUE(ok) << text << console.str();
    EXPECT_FALSE(fs::exists(dir / "target/lumetra"));
    EXPECT_TRUE(fs::exists(dir / "target/notes.txt"));
    EXPECT_TRUE(fs::exists(dir / "outside/secret.txt"));
  }

  // A key that names no product is refused by the uninstaller itself.
  install("lumetra", {"lumetra/bin/tool"});
  // Goes around the wrapper and its reading of the record. The marker passed in exists, so the
  // refusal has to come from the key. The notes file checked below is still the one written by the
  // last row.
  Uninstaller uninstaller(options, "lumetra/..", "10.0", target(), logger, nullptr, FrontEnd::command_line, {},
                          in_target("lumetra/linux/instanceguid.txt"));
  EXPECT_FALSE(uninstaller.uninstall().first);
  EXPECT_TRUE(fs::exists(dir / "target/lumetra/bin/tool"));
  EXPECT_TRUE(fs::exists(dir / "target/notes.txt"));
}

// A result of true lets the wizard go on with the installation, false holds it back, whether the
// user declined or the removal failed.
TEST_F(UninstallerWrapperTest, WizardFlow) {
  struct Case {
    std::string name;
    std::string record_build;
    Answer answer;
    bool break_list;  // the removal fails
    bool result;
    bool removed;
    bool installer_dir_kept;
  };
  // The scripted parent deletes nothing, so in the row with another build the wrapper itself
  // removes the "installer" directory. With the same release it stays for the installation that
  // follows.
  const Case cases[] = {
      {"yes, same release", "177", Answer::yes, false, true, true, true},
      {"yes, another build: the installer directory goes", "170", Answer::yes, false, true, true, false},
      {"no", "177", Answer::no, false, false, false, true},
      {"the removal fails: a critical box", "177", Answer::yes, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "target");
    install("lumetra", {"lumetra/bin/tool"});
    write_record({"lumetra"}, "12.1", c.record_build);
    if (c.break_list) fs::remove(dir / "target/lumetra/.lumetra_install_files.txt");
    // Drops questions and boxes of the row before. The answer is set afterwards because the
    // assignment would overwrite it. The wrapper points to this member, whose address does not
    // change.
    ui = ScriptedUserInterface();
    ui.answer = c.answer;
    const auto before = list_tree(dir.path());
    UninstallerWrapper w = wrapper(FrontEnd::wizard);
    const std::string question = w.get_uninstall_message({"lumetra"}, true);
    EXPECT_EQ(w.run_gui_uninstall(true), c.result);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].message_key, "question_message_box");
    EXPECT_EQ(ui.asked[0].default_answer, Answer::yes);
    EXPECT_EQ(ui.asked[0].text, question);
    EXPECT_EQ(fs::exists(dir / "target/lumetra/bin/tool"), !c.removed);
    EXPECT_EQ(fs::exists(dir / "target/installer"), c.installer_dir_kept);
    // A box appears only for a failed removal. Declining is the user's own choice and shows
    // nothing further.
    EXPECT_EQ(ui.shown.size(), c.break_list ? 1u : 0u);
    if (c.break_list) {
      EXPECT_EQ(ui.shown[0].first, MessageType::critical);
    }
    EXPECT_EQ(outside_of(list_tree(dir.path()), "target"), outside_of(before, "target"));
  }
  // Nothing installed: nothing asked, go on.
  fs::remove_all(dir / "target");
  // An existing but empty target counts as no installation, so the wizard continues without a
  // question.
  fs::create_directories(dir / "target");
  ui = ScriptedUserInterface();
  EXPECT_TRUE(wrapper(FrontEnd::wizard).run_gui_uninstall(true));
  EXPECT_TRUE(ui.asked.empty());
}

// sylvar lives inside the lumetra directory, so the lumetra uninstaller takes it along. Its own
// uninstaller must then not be started, and finding it gone must not count as a failure.
TEST_F(UninstallerWrapperTest, OnWindowsSylvarGoesWithTheLumetraUninstaller) {
  fs::create_directories(dir / "sim");
  auto os = std::make_shared<platform::SimulatedWindowsOsServices>((dir / "sim").string());
  options.platform = "windows";
  options.force = true;
  options.uninstall = std::vector<std::string>{"lumetra", "sylvar"};
  dir.write("target/lumetra/linux/instanceguid.txt", "{L}\n");
  dir.write("target/lumetra/sylvar/bin/instanceguid.txt", "{S}\n");
  // Both products are registered, so the absence of a second run cannot be put down to a missing
  // uninstall string. The strings have no /D= and are run as they are.
  for (const char* guid : {"{L}", "{S}"})
    os->set_registry_value(platform::RegistryView::view32,
                          std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + guid,
                          "UninstallString", std::string("uninstall") + guid + ".exe");
  ScriptedRunner runner;
  // Deletes both markers at once, since the one of sylvar lies below the lumetra directory.
  runner.on_run = [this] { fs::remove_all(dir / "target/lumetra"); };  // takes sylvar with it
  UninstallHost host;
  host.context.os = os;
  host.context.files = testing::windows_machine_files((dir / "sim/drives").string());
  host.runner = &runner;
  UninstallerWrapper w = wrapper(FrontEnd::command_line, host);
  EXPECT_EQ(w.run_command_line_uninstall(), std::make_pair(true, std::string()));
  // Exactly one command although two products were requested: by the time sylvar's turn comes its
  // marker is gone.
  EXPECT_EQ(runner.commands, std::vector<std::string>{"uninstall{L}.exe"});
  EXPECT_NE(console.str().find("Sylvar DSP Builder"), std::string::npos);  // the question names it
  // Both requested products are gone, so this counts as a complete removal and the parent is asked
  // to clean up once.
  EXPECT_EQ(parent.cleaned, std::vector<std::string>{target()});
}

}  // namespace
}  // namespace velmor
