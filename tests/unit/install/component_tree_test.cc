/*
 * Exercises the selection tree of an installer: which catalogue products and packages become rows,
 * how a click spreads through them, and what sizes they add up to. The fixture parses one
 * catalogue, and make() builds a fresh tree from it for a given wizard, record of installed
 * products and machine. A test sets options_ first, calls make(), drives the tree by row number or
 * through the selection calls, then reads back rows, totals and changed rows. The lookup helpers
 * go through tree_, so they need a make() before them.
 */
#include "engine/install/component_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/formatting.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A suite in two editions with 64-bit sub-products that exclude each other, a
// product standing for its one hidden package, documentation without hidden
// packages, and products the tree must leave out or lift to the top.
constexpr const char* kCatalogue = R"xml(<velmor_installer>
  <product key="main" name="Main Suite" version="1.0" build="7" selected_full="1" selected_free="0">
    <description>Main(R) suite, full edition.</description>
    <mutual_exclusive>web</mutual_exclusive>
    <package hide="True"><title>Main Suite</title>
      <file><path>main</path><filename>main.run</filename><size>100</size><install_size>1000</install_size></file></package>
    <package><title>Main Help</title><description>Help(R) files.</description>
      <file><path>main</path><filename>help.run</filename><size>10</size><install_size>100</install_size></file></package>
    <package><title>Main Extra</title>
      <file><path>main</path><filename>extra.run</filename><size>20</size><install_size>200</install_size></file></package>
  </product>
  <product key="main64" name="Main Suite (64-bit)" parent="main" bit="64" selected_full="1" selected_free="0">
    <mutual_exclusive>web</mutual_exclusive>
    <mutual_exclusive>web64</mutual_exclusive>
    <package hide="True"><title>Main Suite (64-bit)</title>
      <file><path>main</path><filename>main64.run</filename><size>50</size><install_size>500</install_size></file></package>
  </product>
  <product key="web" name="Web Suite" selected_full="0" selected_free="true">
    <mutual_exclusive>main</mutual_exclusive>
    <package hide="True"><title>Web Suite</title>
      <file><path>web</path><filename>web.run</filename><size>80</size><install_size>800</install_size></file></package>
  </product>
  <product key="web64" name="Web Suite (64-bit)" parent="web" bit="64" selected_full="0" selected_free="True">
    <mutual_exclusive>main</mutual_exclusive>
    <mutual_exclusive>main64</mutual_exclusive>
    <package hide="True"><title>Web Suite (64-bit)</title>
      <file><path>web</path><filename>web64.run</filename><size>40</size><install_size>400</install_size></file></package>
    <package><title>Web64 Extras</title>
      <file><path>web</path><filename>web64x.run</filename><size>4</size><install_size>40</install_size></file></package>
  </product>
  <product key="tool" name="Tool" selected_full="0" selected_free="0">
    <instanceguid>tool/marker.txt</instanceguid>
    <package hide="True"><title>Tool</title>
      <file><path>tool</path><filename>tool.run</filename><size>5</size><install_size>50</install_size></file></package>
  </product>
  <product key="docs" name="Docs" selected_full="FALSE" selected_free="">
    <mutual_exclusive>tool</mutual_exclusive>
    <package><title>Docs A</title>
      <file><path>docs</path><filename>a.run</filename><size>3</size><install_size>30</install_size></file></package>
    <package><title>Docs B</title>
      <file><path>docs</path><filename>b.run</filename><size>4</size><install_size>40</install_size></file></package>
  </product>
  <product key="gone" name="Gone" hide="True">
    <package hide="True"><title>Gone</title><file><path>g</path><filename>g</filename><size>1</size></file></package>
  </product>
  <product key="orphan" name="Orphan" parent="gone">
    <package hide="True"><title>Orphan</title><file><path>o</path><filename>o</filename><size>1</size></file></package>
  </product>
  <product key="stray" name="Stray" parent="nowhere">
    <package hide="True"><title>Stray</title><file><path>s</path><filename>s</filename><size>1</size><install_size>1</install_size></file></package>
  </product>
</velmor_installer>)xml";

// doc_ and options_ are declared before tree_, so the tree is destroyed first and cannot outlive
// what it was built from. GoogleTest makes a new fixture for each test, so changed options do not
// leak into the next one.
class ComponentTreeTest : public ::testing::Test {
 protected:
  // Assigning tree_ destroys the previous tree, so row references taken before a second call
  // dangle and have to be fetched again.
  ComponentTree& make(SelectionWizard wizard = SelectionWizard::install, InstalledProducts installed = {},
                      Machine64 machine = Machine64::yes) {
    tree_ = std::make_unique<ComponentTree>(doc_, options_, wizard, std::move(installed), machine);
    return *tree_;
  }
  const ComponentRow& product(const std::string& key) { return tree_->row(tree_->product_row(key)); }
  // package_position() gives a place among the children of the product's row, not a row number,
  // hence the detour through children. The title must be known, as the result is dereferenced
  // unchecked. It does not suit Tool: that title gives 0 but stands for the product's own row,
  // which has no child.
  const ComponentRow& package(const std::string& key, const std::string& title) {
    return tree_->row(product(key).children[static_cast<std::size_t>(*tree_->package_position(title, key))]);
  }
  int package_id(const std::string& key, const std::string& title) {
    return product(key).children[static_cast<std::size_t>(*tree_->package_position(title, key))];
  }
  // Keys come out in the order of product_keys(), not in the order they were checked. Package rows
  // do not show here and need a check of their own.
  std::vector<std::string> checked_products() {
    std::vector<std::string> keys;
    for (const std::string& key : tree_->product_keys())
      if (product(key).checked) keys.push_back(key);
    return keys;
  }

  Parser doc_{Parser::from_text(kCatalogue)};
  Options options_;
  std::unique_ptr<ComponentTree> tree_;
};

TEST_F(ComponentTreeTest, TheTreeHoldsTheShownProductsWithTheirPackagesAndSubProducts) {
  ComponentTree& tree = make();
  // Gone is left out by its hide flag and Orphan because its parent is Gone, while Stray names a
  // parent the catalogue does not hold and is lifted to the top.
  std::vector<std::string> top;
  for (const int row : tree.top_level_rows()) top.push_back(tree.row(row).text);
  EXPECT_THAT(top, ElementsAre("Main Suite", "Web Suite", "Tool", "Docs", "Stray"));

  // Package rows come before the sub-product, and the hidden package gets no row. That puts Main
  // Help at 0, Main Extra at 1 and main64 at 2, the position checked below.
  std::vector<std::string> below_main;
  for (const int row : product("main").children) below_main.push_back(tree.row(row).text);
  EXPECT_THAT(below_main, ElementsAre("Main Help", "Main Extra", "Main Suite (64-bit)"));
  EXPECT_EQ(*tree.product("main64")->parent, "main");
  EXPECT_EQ(product("main64").position, 2);
  // The flag is true for main and web, which have rows below them that can alter the product's
  // size, and false for tool, which has none.
  EXPECT_TRUE(tree.product("main")->require_size_update);
  EXPECT_TRUE(tree.product("web")->require_size_update);  // only a sub-product below it
  EXPECT_FALSE(tree.product("tool")->require_size_update);
  EXPECT_EQ(tree.product("gone"), nullptr);
  EXPECT_EQ(tree.product("orphan"), nullptr);  // its parent is not offered

  // "(R)" becomes the registered sign in UTF-8, bytes C2 AE. The space after \xAE ends the hex
  // escape; a hex digit there would be read as part of it.
  EXPECT_EQ(product("main").status_tip, "Main\xC2\xAE suite, full edition.");
  EXPECT_EQ(package("main", "Main Help").status_tip, "Help\xC2\xAE files.");
  EXPECT_THAT(product("main").hidden_packages, ElementsAre("Main Suite"));
  // The defaults are the sizes of the hidden package; those of Main Help and Main Extra are not in
  // them.
  EXPECT_EQ(tree.product("main")->default_install_size, 1000u);
  EXPECT_EQ(tree.product("main")->default_download_size, 100u);
  // The hidden only package stands for the product's own row, with its sizes.
  EXPECT_EQ(tree.package_position("Tool", "tool"), 0);
  EXPECT_TRUE(product("tool").has_sizes);
  EXPECT_EQ(product("tool").install_size, 50u);
  EXPECT_TRUE(product("main64").bit64);
  EXPECT_THAT(tree.product("main64")->mutual_ex, ElementsAre("web", "web64"));
}

TEST_F(ComponentTreeTest, ThePreselectionFollowsEditionMachineAndCommandLine) {
  struct Case {
    const char* name;
    bool full;
    Machine64 machine;
    std::vector<std::string> install;
    std::vector<std::string> checked;
  };
  // A 32-bit machine drops the 64-bit sub-product unless it is named, and naming main64 brings
  // main with it. Naming products replaces the edition's choice: with tool and docs named, main
  // stays unchecked, and as docs excludes tool, docs alone remains.
  const std::vector<Case> cases = {
      {"full edition", true, Machine64::yes, {}, {"main", "main64"}},
      {"web edition", false, Machine64::yes, {}, {"web", "web64"}},
      // The 64-bit row ends unchecked, and unchecking it does not bring back the
      // other edition's parent row.
      {"full edition, 32-bit", true, Machine64::no, {}, {"main"}},
      {"web edition, 32-bit", false, Machine64::no, {}, {"web"}},
      {"64-bit sub-product named", true, Machine64::no, {"main64"}, {"main", "main64"}},
      {"named products only", true, Machine64::yes, {"tool", "docs"}, {"docs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options_.install_full = c.full;
    options_.install = c.install;
    ComponentTree& tree = make(SelectionWizard::install, {}, c.machine);
    tree.set_default_selection();
    EXPECT_EQ(checked_products(), c.checked);
  }
  // Every row below a preselected product is checked with it.
  options_.install = {};
  // With install emptied above, the edition decides again; the last case's tool and docs would
  // have left main and its packages unchecked.
  options_.install_full = true;
  make().set_default_selection();
  EXPECT_TRUE(package("main", "Main Help").checked);
  EXPECT_TRUE(package("main", "Main Extra").checked);
}

TEST_F(ComponentTreeTest, ChecksPropagateUpDownAndToExcludedProducts) {
  ComponentTree& tree = make();
  tree.set_default_selection();  // full edition: main with main64

  // One package of an unchecked sub-product checks the sub-product and its parent
  // and unchecks what either excludes.
  tree.set_checked(package_id("web64", "Web64 Extras"), true);
  // The click reaches web64, then web above it. web names main as excluded, and web64 names main
  // and main64, so the whole default selection goes, package rows included.
  EXPECT_THAT(checked_products(), ElementsAre("web", "web64"));
  EXPECT_FALSE(package("main", "Main Help").checked);

  // Checking a product checks every row below it and unchecks what it excludes.
  tree.set_checked(tree.product_row("main"), true);
  EXPECT_THAT(checked_products(), ElementsAre("main", "main64"));
  EXPECT_TRUE(package("main", "Main Extra").checked);
  EXPECT_FALSE(package("web64", "Web64 Extras").checked);

  // Unchecking the last packages leaves the product checked; unchecking the
  // sub-product leaves its parent.
  tree.set_checked(package_id("main", "Main Help"), false);
  tree.set_checked(package_id("main", "Main Extra"), false);
  tree.set_checked(tree.product_row("main64"), false);
  // Its hidden package still counts for main, so the product stays chosen with no row below it
  // checked.
  EXPECT_THAT(checked_products(), ElementsAre("main"));

  // Unchecking a product unchecks all below it.
  tree.set_checked(tree.product_row("main"), true);
  tree.set_checked(tree.product_row("main"), false);
  EXPECT_THAT(checked_products(), ElementsAre());
  EXPECT_FALSE(package("main", "Main Help").checked);
}

// One call does both jobs, depending on the selection it finds: with rows checked it clears them,
// with none checked it fills the tree.
TEST_F(ComponentTreeTest, SelectDeselectAllClearsThenRestoresAndAddsWhatIsNotExcluded) {
  ComponentTree& tree = make();
  tree.set_default_selection();
  tree.set_checked(tree.product_row("tool"), true);
  tree.set_select_deselect_all();
  EXPECT_THAT(checked_products(), ElementsAre());
  EXPECT_FALSE(package("main", "Main Help").checked);

  // In the catalogue docs names tool and not the other way round, yet docs is the one skipped:
  // filling up does not uncheck what was just chosen, whereas a direct click on docs unchecks
  // tool.
  tree.set_select_deselect_all();
  // The defaults, then in row order every further top-level product that nothing
  // checked excludes: web is excluded by main, docs by tool checked just before it.
  EXPECT_THAT(checked_products(), ElementsAre("main", "main64", "tool", "stray"));
}

// Names that match nothing are passed over. A title may belong to a package row, as Docs B does,
// or to the hidden package behind a product, as Tool does. tool and docs end up checked together,
// although docs names tool as excluded.
TEST_F(ComponentTreeTest, TestHooksCheckProductsAndPackagesByName) {
  ComponentTree& tree = make();
  tree.select_product({"tool", "unknown"});
  tree.select_package({"Docs B", "Tool", "Main Suite (64-bit)", "nothing"});
  EXPECT_THAT(checked_products(), ElementsAre("main", "main64", "tool", "docs"));
  EXPECT_TRUE(package("docs", "Docs B").checked);
  EXPECT_FALSE(package("docs", "Docs A").checked);
  EXPECT_FALSE(package("main", "Main Help").checked);  // the sub-product's row only
}

TEST_F(ComponentTreeTest, UpdateWizardMarksWhatIsInstalledAndLocksItsExclusions) {
  InstalledProducts installed;
  installed.products = {"main", "tool"};
  // main64 is absent from products and known just by the title of its hidden package in main's
  // record.
  installed.components = {{"main", {"Main Suite", "Main Help", "Main Suite (64-bit)"}}, {"tool", {"Tool"}}};
  ComponentTree& tree = make(SelectionWizard::update, installed);
  tree.set_default_selection();  // preselects nothing

  // row refers into the tree, so the table is good as long as the tree is not rebuilt. The flag
  // marked stands for installed and italic alike.
  struct Expected {
    const char* what;
    const ComponentRow& row;
    std::string text;
    bool checked, checkable, enabled, marked;
  };
  // Installed and excluded rows are locked differently: an installed one is checked and loses both
  // checkable and enabled, an excluded one stays unchecked and checkable but is disabled. The main
  // row is locked without suffix or italics, as its package rows carry the marks; tool has no such
  // rows and carries them itself.
  const std::vector<Expected> rows = {
      {"product built with package rows: locked, text kept", product("main"), "Main Suite", true, false, false, false},
      {"installed package", package("main", "Main Help"), "Main Help - installed", true, false, false, true},
      {"package not installed", package("main", "Main Extra"), "Main Extra", false, true, true, false},
      {"sub-product found in its parent's record", product("main64"), "Main Suite (64-bit) - installed", true, false,
       false, true},
      {"product of one hidden package", product("tool"), "Tool - installed", true, false, false, true},
      {"excluded by an installed product", product("web"), "Web Suite", false, true, false, false},
      {"below an excluded product", product("web64"), "Web Suite (64-bit)", false, true, false, false},
  };
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(e.row.text, e.text);
    EXPECT_EQ(e.row.checked, e.checked);
    EXPECT_EQ(e.row.checkable, e.checkable);
    EXPECT_EQ(e.row.enabled, e.enabled);
    EXPECT_EQ(e.row.installed, e.marked);
    EXPECT_EQ(e.row.italic, e.marked);
  }
  // The installed text is registered too, at the same place.
  EXPECT_EQ(tree.package_position("Main Help - installed", "main"), 0);

  // An installed product that a product excludes stays checked and disabled when
  // that product is unchecked again.
  tree.set_checked(tree.product_row("docs"), true);
  tree.set_checked(tree.product_row("docs"), false);
  // Where tool is not installed, the same click on docs unchecks it.
  EXPECT_TRUE(product("tool").checked);
  EXPECT_FALSE(product("tool").enabled);
}

// ---- Sizes ------------------------------------------------------------------------------

TEST_F(ComponentTreeTest, SizeCellsShowWhatCountsAndTheRequiredFiguresAddTopLevelProducts) {
  ComponentTree& tree = make();
  tree.set_default_selection();  // main with all its rows and main64
  // main: 1000 hidden + 100 + 200 + main64 500.
  EXPECT_EQ(tree.required_install_space(), 1800u);
  // Downloads add up the same way: 100 hidden + 10 + 20 + main64 50.
  EXPECT_EQ(tree.required_download_space(), 180u);
  // The argument's type matters: a product with rows below it shows whole bytes, hence
  // std::uint64_t, while main64 has the sizes of its single package and is compared with the
  // real-number form.
  EXPECT_EQ(product("main").install_cell.text, format_bytes(std::uint64_t{1800}));
  EXPECT_TRUE(product("main").install_cell.enabled);
  // A sub-product's hidden sizes count in its own cell only.
  EXPECT_EQ(product("main64").install_cell.text, format_bytes(500.0));
  // Rows of single packages show their sizes as real numbers.
  EXPECT_EQ(package("web64", "Web64 Extras").download_cell.text, "4.0 ");

  // Nothing weighs in docs until a package is checked.
  EXPECT_EQ(product("docs").install_cell.text, "-");
  // docs has no hidden package, so with both package rows unchecked its sum is zero and a dash
  // replaces the figure.
  EXPECT_EQ(product("docs").download_cell.text, "-");
  // An unchecked product with weighty hidden packages shows them greyed and adds nothing.
  EXPECT_EQ(product("web").install_cell.text, format_bytes(std::uint64_t{800}));
  // The 800 are those of web alone, without the 400 of web64.
  EXPECT_FALSE(product("web").install_cell.enabled);
  EXPECT_FALSE(product("tool").install_cell.enabled);

  tree.set_checked(package_id("docs", "Docs A"), true);
  EXPECT_EQ(product("docs").install_cell.text, format_bytes(std::uint64_t{30}));
  EXPECT_TRUE(product("docs").install_cell.enabled);
  EXPECT_EQ(tree.required_install_space(), 1830u);
  tree.set_checked(package_id("main", "Main Help"), false);
  EXPECT_FALSE(package("main", "Main Help").install_cell.enabled);
  // 1830 minus 100 for Main Help. The download total goes from 180 to 183 with Docs A and to 173
  // without Main Help.
  EXPECT_EQ(tree.required_install_space(), 1730u);
  EXPECT_EQ(tree.required_download_space(), 173u);
}

TEST_F(ComponentTreeTest, AnInstalledProductRowAddsOnlyWhatIsNewlyCheckedBelowIt) {
  InstalledProducts installed;
  installed.products = {"web"};
  installed.components = {{"web", {"Web Suite"}}};
  ComponentTree& tree = make(SelectionWizard::update, installed);
  EXPECT_EQ(product("web").text, "Web Suite - installed");
  // The 800 bytes of web are installed already and do not count, so the total starts at 0.
  EXPECT_EQ(tree.required_install_space(), 0u);
  tree.set_checked(package_id("web64", "Web64 Extras"), true);
  // The new package, not the installed suite (a sub-product's hidden packages
  // show in its own cell only).
  EXPECT_EQ(tree.required_install_space(), 40u);
  // Checking the package also checks web64, whose own cell adds its hidden 400 to the 40 of Web64
  // Extras. Those 400 reach neither web's cell nor the total.
  EXPECT_EQ(product("web64").install_cell.text, format_bytes(std::uint64_t{440}));
  EXPECT_EQ(product("web").install_cell.text, format_bytes(std::uint64_t{40}));
}

// Sizes are kept up to date click by click, so a step missed or counted twice shows as a
// difference from recompute_sizes(), which works them out afresh.
TEST_F(ComponentTreeTest, RunningFiguresAgreeWithAFullRecomputeAfterManyClicks) {
  struct Snapshot {
    std::vector<std::tuple<std::string, bool, std::string, bool>> cells;
    std::uint64_t install, download;
    bool operator==(const Snapshot&) const = default;
  };
  auto snapshot = [](const ComponentTree& tree) {
    Snapshot s{{}, tree.required_install_space(), tree.required_download_space()};
    for (const ComponentRow& row : tree.rows())
      s.cells.emplace_back(row.install_cell.text, row.install_cell.enabled, row.download_cell.text,
                           row.download_cell.enabled);
    return s;
  };
  for (const SelectionWizard wizard : {SelectionWizard::install, SelectionWizard::service_pack}) {
    ComponentTree& tree = make(wizard);
    tree.set_default_selection();
    // A fixed seed repeats the same clicks in each run, and the C++ standard fixes the output of
    // mt19937. The plain modulo keeps that, whereas std::uniform_int_distribution may give other
    // values in another library.
    std::mt19937 random(17);
    for (int click = 0; click < 300; ++click) {
      const int row = static_cast<int>(random() % tree.rows().size());
      tree.set_checked(row, !tree.row(row).checked);
      // The running figures have to be read before the recompute replaces them. As the recompute
      // follows each click, a difference belongs to this click and not to drift from earlier ones.
      const Snapshot running = snapshot(tree);
      tree.recompute_sizes();
      ASSERT_EQ(running, snapshot(tree)) << "after click " << click << " on row " << row;
    }
  }
}

TEST_F(ComponentTreeTest, OnlyTheRowsAClickTouchesAreReportedChanged) {
  ComponentTree& tree = make();
  // Taking the list empties it. This first call drops what building the tree recorded, so the next
  // list holds the click on tool alone.
  tree.take_changed_rows();
  tree.set_checked(tree.product_row("tool"), true);
  EXPECT_THAT(tree.take_changed_rows(), ElementsAre(tree.product_row("tool")));
  tree.set_checked(tree.product_row("docs"), true);  // excludes tool
  const std::vector<int> changed = tree.take_changed_rows();
  std::vector<int> expected = {tree.product_row("docs"), package_id("docs", "Docs A"), package_id("docs", "Docs B"),
                               tree.product_row("tool")};
  // Order is left open but the count is not: the list has to hold exactly these four rows, so a
  // row reported twice would fail.
  EXPECT_THAT(changed, ::testing::UnorderedElementsAreArray(expected));
}

}  // namespace
}  // namespace velmor
