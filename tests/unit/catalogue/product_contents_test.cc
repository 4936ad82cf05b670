/*
 * Checks that reading a product's contents in one call gives the same answers as asking the parser
 * for them one at a time. One XML text is parsed into a document, its product nodes go to
 * read_product_contents, and the result is compared field by field. The first test takes its
 * expected values from the parser's queries and covers both products. The second takes them from a
 * handwritten table for product p, so an edit to the XML text has to be matched there.
 */
#include "engine/catalogue/product_contents.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/catalogue/catalogue_parser.h"

namespace velmor {
namespace {

// Layouts where a one-walk reader can drift from the parser's own queries: the
// product's first description inside a package, a package inside a package (its
// title, description and file count for both), a package without description, a
// file without install size, several files, and elements outside any package.
constexpr const char* kCatalogue = R"(<catalogue>
  <product key="p" name="P">
    <package hide="True"><title> Core </title><description>Core part.</description>
      <file><filename>a</filename><size>10</size><install_size>100</install_size></file>
      <file><filename>b</filename><size>5</size></file></package>
    <description>Product text after a package.</description>
    <mutual_exclusive>q</mutual_exclusive>
    <package><wrapper><title>Outer</title></wrapper>
      <package><title>Inner</title><description>Inner text.</description>
        <file><filename>c</filename><size>7</size><install_size>70</install_size></file></package>
      <file><filename>d</filename><size>1</size><install_size>2</install_size></file></package>
    <group><mutual_exclusive> r </mutual_exclusive><file><filename>e</filename><size>3</size></file></group>
    <package><title>Plain</title></package>
  </product>
  <product key="q" name="Q"><description>Q text.</description></product>
</catalogue>)";

TEST(ProductContents, AgreesWithTheParsersQueries) {
  const Parser doc = Parser::from_text(kCatalogue);
  for (const pugi::xml_node product : doc.get_product_nodes()) {
    SCOPED_TRACE(product.attribute("key").value());
    const ProductContents contents = read_product_contents(doc, product);
    EXPECT_EQ(contents.description, doc.get_element_value(product, "description"));
    EXPECT_EQ(contents.mutual_exclusive, doc.get_element_values(product, "mutual_exclusive"));
    const auto packages = doc.get_element_node(product, "package");
    // The counts must agree before the loop, because one index runs through both lists. A mismatch
    // leaves the whole test, so q would go unchecked if p failed here. Product q has no packages
    // and skips the loop.
    ASSERT_EQ(contents.packages.size(), packages.size());
    for (std::size_t i = 0; i < packages.size(); ++i) {
      SCOPED_TRACE(i);
      const PackageContents& read = contents.packages[i];
      // Equal pugixml nodes are the same element of the same document, so this pins the order of
      // the packages too.
      EXPECT_EQ(read.node, packages[i]);
      EXPECT_EQ(read.title, doc.get_element_value(packages[i], "title").value_or(""));
      EXPECT_EQ(read.description, doc.get_element_value(packages[i], "description"));
      // A missing attribute reads as empty text in pugixml, not null, so a package without one
      // counts as visible. The match is exact, capital T included.
      EXPECT_EQ(read.hidden, std::string(packages[i].attribute("hide").value()) == "True");
      EXPECT_EQ(read.download_size, doc.download_size(packages[i]));
      EXPECT_EQ(read.install_size, doc.install_size(packages[i]));
    }
  }
}

TEST(ProductContents, ReadsTheNestedLayoutAsTheQueriesDo) {
  // The same fixture spelled out, so a fault shared by reader and queries shows too.
  const Parser doc = Parser::from_text(kCatalogue);
  const ProductContents p = read_product_contents(doc, doc.get_product_node("p"));
  // The first description in document order wins, although it belongs to Core and the product's
  // own text comes later.
  EXPECT_EQ(p.description, "Core part.");
  EXPECT_EQ(p.mutual_exclusive, (std::vector<std::string>{"q", "r"}));
  ASSERT_EQ(p.packages.size(), 4u);
  struct Expected {
    const char* title;
    std::optional<std::string> description;
    bool hidden;
    std::uint64_t download, install;
  };
  // Rows follow document order, so Outer precedes the Inner package it encloses. Outer counts
  // files at any depth: 7 + 1 = 8 to download, 70 + 2 = 72 installed. Core downloads 10 + 5 = 15
  // but installs 100, since file b gives no install size.
  const Expected expected[] = {{"Core", "Core part.", true, 15, 100},
                               {"Outer", "Inner text.", false, 8, 72},
                               {"Inner", "Inner text.", false, 7, 70},
                               {"Plain", std::nullopt, false, 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(p.packages[i].title, expected[i].title);
    EXPECT_EQ(p.packages[i].description, expected[i].description);
    EXPECT_EQ(p.packages[i].hidden, expected[i].hidden);
    EXPECT_EQ(p.packages[i].download_size, expected[i].download);
    EXPECT_EQ(p.packages[i].install_size, expected[i].install);
  }
}

}  // namespace
}  // namespace velmor
