#include "engine/install/component_selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kCatalogue = R"xml(<velmor_installer>
  <product key="lumetra" name="Lumetra" version="2.0" build="9" selected_full="1">
    <instanceguid>lumetra/linux/instanceguid.txt</instanceguid>
    <regkey>SOFTWARE\Velmor\Lumetra</regkey>
    <create_shortcut>None</create_shortcut>
    <shortcut_title>Lumetra 2.0</shortcut_title>
    <package hide="True"><title>Lumetra</title>
      <file><path>lumetra</path><filename>l.run</filename><size>5</size><install_size>50</install_size></file></package>
    <package><title>Lumetra Help</title>
      <file><path>lumetra</path><filename>h.run</filename><size>3</size><install_size>30</install_size></file></package>
  </product>
  <product key="lumetra_64bit" name="Lumetra (64-bit)" parent="lumetra" bit="64" selected_full="1">
    <instanceguid>lumetra/linux64/instanceguid64.txt</instanceguid>
    <package hide="True"><title>Lumetra (64-bit)</title>
      <file><path>lumetra</path><filename>l64.run</filename><size>2</size><install_size>20</install_size></file></package>
  </product>
  <product key="tool" name="Tool">
    <instanceguid>../outside/marker.txt</instanceguid>
    <package hide="True"><title>Tool</title>
      <file><path>tool</path><filename>tool.run</filename><size>4</size><install_size>40</install_size></file></package>
  </product>
</velmor_installer>)xml";

constexpr const char* kToolDescription = R"xml(<product key="tool" name="Tool">
  <package><title>Tool</title><file><path>tool</path><filename>tool.run</filename><size>4</size></file></package>
</product>)xml";

// A catalogue, a target directory and a complete local source for "tool".
struct Scene {
  Scene() {
    options_.platform = "linux";
    options_.version = "2.0";
    options_.target_dir = target_.str();
    options_.installer_dir = source_.str();
    source_.write("linux_installer/tool/tool.xml", kToolDescription);
    source_.write("tool/tool.run", "1234");
  }
  ComponentTree& make(SelectionWizard wizard = SelectionWizard::install) {
    tree_ = std::make_unique<ComponentTree>(doc_, options_, wizard);
    return *tree_;
  }
  std::optional<SelectionRefusal> select(const SelectionQuestion& ask = {}) {
    return get_selection(*tree_, doc_, options_, platform::machine(), ask);
  }

  Parser doc_{Parser::from_text(kCatalogue)};
  Options options_;
  velmor::testing::TempDir target_;
  velmor::testing::TempDir source_;
  std::unique_ptr<ComponentTree> tree_;
};

class ComponentSelectionTest : public ::testing::Test, public Scene {};

TEST_F(ComponentSelectionTest, OneEntryPerTopLevelRowWithItsSubProductsPackages) {
  options_.download_only = true;  // no source or dependency checks here
  make().set_default_selection();
  ASSERT_FALSE(select());
  ASSERT_EQ(options_.install_dict.size(), 1u);
  const InstallSelectionEntry& entry = options_.install_dict[0];
  EXPECT_EQ(entry.product, "lumetra");
  EXPECT_EQ(entry.title, "Lumetra");
  EXPECT_EQ(entry.instanceguid, "lumetra/linux/instanceguid.txt");
  EXPECT_EQ(entry.regkey, "SOFTWARE\\Velmor\\Lumetra");
  EXPECT_EQ(entry.create_shortcut, "None");
  EXPECT_EQ(entry.shortcut_title, "Lumetra 2.0");
  EXPECT_THAT(entry.packages_name, ElementsAre("Lumetra", "Lumetra Help", "Lumetra (64-bit)"));
  ASSERT_EQ(entry.packages.size(), 3u);
  EXPECT_EQ(entry.packages[2], doc_.get_package_node(doc_.get_product_node("lumetra_64bit"), "Lumetra (64-bit)"));

  // The last package unchecked: the hidden package stays selected.
  tree_->set_checked(tree_->row(tree_->product_row("lumetra")).children[0], false);
  tree_->set_checked(tree_->product_row("lumetra_64bit"), false);
  ASSERT_FALSE(select());
  EXPECT_THAT(options_.install_dict[0].packages_name, ElementsAre("Lumetra"));
}

TEST_F(ComponentSelectionTest, InstalledRowsGiveTheirShownTextAndNoPackage) {
  InstalledProducts installed{{"tool"}, {{"tool", {"Tool"}}}};
  tree_ = std::make_unique<ComponentTree>(doc_, options_, SelectionWizard::update, installed);
  tree_->set_checked(tree_->product_row("lumetra"), true);
  options_.download_only = true;
  ASSERT_FALSE(select());
  ASSERT_EQ(options_.install_dict.size(), 2u);
  EXPECT_EQ(options_.install_dict[1].title, "Tool - installed");
  EXPECT_TRUE(options_.install_dict[1].packages.empty());
  EXPECT_THAT(options_.install_dict[1].packages_name, ElementsAre("Tool - installed"));
}

TEST_F(ComponentSelectionTest, AnUpdateInstallsNothingThatIsInstalledAlready) {
  // Lumetra is installed with its 64-bit part; its row keeps its text, since it has package rows.
  InstalledProducts installed{{"lumetra"}, {{"lumetra", {"Lumetra", "Lumetra (64-bit)"}}}};
  tree_ = std::make_unique<ComponentTree>(doc_, options_, SelectionWizard::update, installed);
  options_.download_only = true;
  // Nothing new ticked: nothing weighs, nothing is installed, and the summary lists it as installed.
  EXPECT_EQ(tree_->required_install_space(), 0u);
  EXPECT_EQ(tree_->required_download_space(), 0u);
  ASSERT_FALSE(select());
  ASSERT_EQ(options_.install_dict.size(), 1u);
  EXPECT_EQ(options_.install_dict[0].title, "Lumetra");
  EXPECT_TRUE(options_.install_dict[0].packages.empty());
  EXPECT_THAT(options_.install_dict[0].packages_name,
              ElementsAre("Lumetra - installed", "Lumetra (64-bit) - installed"));
  EXPECT_TRUE(selection_installs_nothing(options_.install_dict));

  // The help ticked: only the help is installed and counted.
  tree_->set_checked(tree_->row(tree_->product_row("lumetra")).children[0], true);
  EXPECT_EQ(tree_->required_install_space(), 30u);
  EXPECT_EQ(tree_->required_download_space(), 3u);
  ASSERT_FALSE(select());
  EXPECT_THAT(options_.install_dict[0].packages_name,
              ElementsAre("Lumetra - installed", "Lumetra Help", "Lumetra (64-bit) - installed"));
  ASSERT_EQ(options_.install_dict[0].packages.size(), 1u);
  EXPECT_FALSE(selection_installs_nothing(options_.install_dict));
  tree_->recompute_sizes();  // the running figures agree with a fresh count
  EXPECT_EQ(tree_->required_install_space(), 30u);
}

TEST_F(ComponentSelectionTest, RefusalsNameTheFirstProblem) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> setup;
    std::vector<std::string> select;
    std::string message;
    std::string detail;  // part of the first argument
  };
  const std::vector<Case> cases = {
      {"nothing checked", {}, {}, "no_selected_product", ""},
      {"installed in the target",
       [](Scene& t) { t.target_.write("lumetra/linux/instanceguid.txt", ""); }, {"lumetra"},
       "target_has_existing_install", "Lumetra"},
      {"a source file missing",
       [](Scene& t) { std::filesystem::remove(t.source_ / "tool/tool.run"); }, {"tool"},
       "critical_message_box", "tool.run"},
      {"a product without its main product", {}, {"lumetra_64bit"}, "critical_message_box", "Lumetra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene fresh;
    fresh.options_.local_install = true;
    if (c.setup) c.setup(fresh);
    fresh.make().select_product(c.select);
    if (c.name == std::string("a product without its main product"))
      fresh.tree_->set_checked(fresh.tree_->row(fresh.tree_->product_row("lumetra")).children[0], false);
    const auto refusal = fresh.select();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, c.message);
    if (!c.detail.empty()) {
      ASSERT_FALSE(refusal->args.empty());
      EXPECT_THAT(refusal->args[0], HasSubstr(c.detail));
    }
  }
}

TEST_F(ComponentSelectionTest, AMarkerOutsideTheTargetIsNotLookedFor) {
  target_.write("../outside/marker.txt", "");  // beside the target, where "../" points
  options_.local_install = true;
  make().select_product({"tool"});
  EXPECT_FALSE(select());
  std::filesystem::remove_all(target_.path().parent_path() / "outside");
}

TEST_F(ComponentSelectionTest, AServicePackAlreadyAppliedAsksBeforeGoingOn) {
  target_.write("lumetra/.2.0_installed", "");
  options_.sp_install_product = {"lumetra"};
  for (const bool yes : {false, true}) {
    make(SelectionWizard::service_pack).set_default_selection();
    std::vector<std::string> asked;
    const auto refusal = select([&](const std::string& key, const std::vector<std::string>& args) {
      asked = args;
      asked.insert(asked.begin(), key);
      return yes;
    });
    EXPECT_EQ(refusal.has_value(), !yes);
    if (refusal) {
      EXPECT_EQ(refusal->message, "");  // the question was the message
    }
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0], "reinstall_service_pack");
    EXPECT_THAT(asked[1], HasSubstr("* Lumetra"));
    EXPECT_EQ(asked[2], target_.str());
    EXPECT_EQ(asked[3], "2.0");
  }
}

// ---- Space ------------------------------------------------------------------------------

TEST(DiskSpaceCheck, RefusesWhatDoesNotFitOnTheDrivesItNeeds) {
  constexpr std::uint64_t GB = 1000ull * 1000 * 1000;
  struct Case {
    const char* name;
    bool local, download_only, no_check, same_drive;
    std::uint64_t install, download, free_install, free_download;
    std::string refusal;  // empty: passes
    std::string arg;
  };
  const std::vector<Case> cases = {
      {"local fits", true, false, false, false, 6 * GB, 99 * GB, 10 * GB, 0, "", ""},
      {"local does not fit", true, false, false, false, 11 * GB, 0, 10 * GB, 0, "no_disk_space_install", "/target"},
      {"download does not fit", false, false, false, false, 1, 11 * GB, 99 * GB, 10 * GB, "no_disk_space_download",
       "/temp"},
      {"one drive holds both only separately", false, false, false, true, 6 * GB, 5 * GB, 10 * GB, 10 * GB,
       "no_disk_space_download_and_install", "/"},
      {"two drives hold them", false, false, false, false, 6 * GB, 5 * GB, 10 * GB, 10 * GB, "", ""},
      {"download only ignores the install", false, true, false, true, 99 * GB, 5 * GB, 0, 10 * GB, "", ""},
      {"no space check", false, false, true, true, 99 * GB, 99 * GB, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.local_install = c.local;
    options.download_only = c.download_only;
    options.no_space_check = c.no_check;
    options.target_dir = "/target";
    options.temp_dir = "/temp";
    const AvailableSpace available{c.free_install, c.free_download, c.same_drive, "/"};
    const auto refusal = check_disk_space(options, c.install, c.download, available);
    EXPECT_EQ(refusal ? refusal->message : "", c.refusal);
    if (refusal) {
      EXPECT_THAT(refusal->args, ElementsAre(c.arg));
    }
  }
}

TEST(DiskSpaceCheck, OneDriveIsMeasuredOnceForBothDirectories) {
  velmor::testing::TempDir root;
  platform::Context context = platform::simulated_windows_context(root.str(), {});
  auto* os = dynamic_cast<platform::SimulatedWindowsOsServices*>(context.os.get());
  ASSERT_NE(os, nullptr);
  for (const char* dir : {"drives/C/Temp", "drives/C/Velmor", "drives/D/Temp"})
    std::filesystem::create_directories(root / dir);
  os->set_free_disk_space("c:/Temp", 7);
  os->set_free_disk_space("c:/Velmor", 3);
  os->set_free_disk_space("d:/Temp", 5);
  struct Case {
    const char* temp;
    const char* target;
    bool same;
    std::string drive;
    std::uint64_t install, download;
  };
  // On one drive (letters in either case) its free space is counted once, for both.
  for (const Case& c : {Case{"C:\\Temp", "c:\\Velmor", true, "C:", 7, 7},
                        Case{"d:\\Temp", "C:\\Velmor", false, "d:", 3, 5}}) {
    SCOPED_TRACE(c.temp);
    Options options;
    options.platform = "windows";
    options.local_install = false;
    options.temp_dir = c.temp;
    options.target_dir = c.target;
    const AvailableSpace space = measure_available_space(options, context);
    EXPECT_EQ(space.same_drive, c.same);
    EXPECT_EQ(space.download_drive, c.drive);
    EXPECT_EQ(space.install, c.install);
    EXPECT_EQ(space.download, c.download);
  }
  // Linux: two directories of one file system share its mount point.
  velmor::testing::TempDir other;
  Options options;
  options.local_install = false;
  options.temp_dir = root.str();
  options.target_dir = (other / "not/yet").string();
  const AvailableSpace space = measure_available_space(options, platform::machine());
  EXPECT_TRUE(space.same_drive);
  EXPECT_GT(space.download, 0u);
  EXPECT_EQ(space.install, space.download);
}

}  // namespace
}  // namespace velmor
