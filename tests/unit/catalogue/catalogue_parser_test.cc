/*
 * Checks the catalogue parser on small inline documents and on the sample release files. The first
 * tests build their own Parser from the shared kCatalogue text, so they do not depend on each
 * other's order. They cover lookups of titles, products, servers and sizes, then the error texts
 * of refused documents, the choice between a file and a text source, and the debug output. The
 * sample tests read the shipped XML files; SampleCatalogue runs the same checks on the Linux and
 * the Windows catalogue and tests the relations between products, packages and commands.
 */
#include "engine/catalogue/catalogue_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "engine/core/installation_error.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// A small installer catalogue with the layouts that trip naive readers: a title
// inside a wrapper element, a product whose title is also used by a sibling
// product, children listed apart from their parent, and two servers of one kind.
constexpr const char* kCatalogue = R"(<?xml version="1.0"?>
<catalogue>
  <download_url>
     https://dl.example/base
  </download_url>
  <success_url>https://stats.example/ok</success_url>
  <server type="external"><url type="test">https://old.example/ping</url></server>
  <server type="internal"><url type="test">http://intra.example/ping</url></server>
  <server type="external">
    <url type="test">https://new.example/ping1</url>
    <url type="xml">https://new.example/catalogue</url>
    <url type="test">https://new.example/ping2</url>
  </server>
  <product key="main" name="Main Product" version="3.1" build="42">
    <regkey/>
    <mutual_exclusive>rival</mutual_exclusive>
    <mutual_exclusive>other</mutual_exclusive>
    <webtrends_url>None</webtrends_url>
    <package>
      <wrapper><title>  Core  </title></wrapper>
      <file><filename>core.run</filename><size>100</size><install_size>1000</install_size></file>
    </package>
    <package hide="True">
      <title>Extras</title>
      <file><filename>extras.run</filename><size>200</size><install_size>2000</install_size></file>
      <file><filename>extras.dat</filename><size> 300 </size></file>
    </package>
  </product>
  <product key="A" parent="main" name="Child A">
    <webtrends_url>https://track.example/a</webtrends_url>
    <package><title>Shared</title><file><filename>a.run</filename><size>1</size></file></package>
  </product>
  <product key="B" parent="main"/>
  <product key="other" name="Other">
    <package><title>Shared</title><file><filename>o.run</filename><size>2</size></file></package>
  </product>
  <product key="C" parent="main" name="Child C"/>
</catalogue>
)";

// Keeps the order of the nodes, so a node list can be compared with plain strings. A node without
// a title yields a placeholder instead of being dropped, so the positions still match.
std::vector<std::string> titles_of(const std::vector<pugi::xml_node>& nodes, const Parser& p) {
  std::vector<std::string> titles;
  for (auto n : nodes) titles.push_back(p.get_element_value(n, "title").value_or("<none>"));
  return titles;
}

// "Core" sits inside a wrapper element with blanks around it, so a reader that looks at direct
// children or keeps the raw text fails here.
TEST(CatalogueParser, TitlesAreFoundAtAnyDepthAndTrimmed) {
  const Parser p(kCatalogue);
  EXPECT_THAT(p.get_packages_by_product("main"), ElementsAre("Core", "Extras"));
  const auto core = p.get_package_node(p.get_product_node("main"), "Core");
  ASSERT_TRUE(core);
  // Comparing nodes, not titles, shows that the lookup climbs back from the nested title to the
  // package element that holds it.
  EXPECT_EQ(core, p.get_element_node(p.get_product_node("main"), "package").front());
}

// "Shared" is a title in both "A" and "other". A search over the whole document would find A's
// package first, so the file name "o.run" below proves that the lookup began at the given product.
TEST(CatalogueParser, PackageLookupsStayInsideTheirProduct) {
  const Parser p(kCatalogue);
  // "A" is a child of "main" through its parent attribute, not by nesting, so its packages do not
  // count as packages of "main".
  EXPECT_FALSE(p.get_package_node(p.get_product_node("main"), "Shared"));
  const auto shared = p.get_package_node(p.get_product_node("other"), "Shared");
  ASSERT_TRUE(shared);
  EXPECT_EQ(p.get_element_value(shared, "filename"), "o.run");
  EXPECT_THAT(titles_of(p.get_element_node(p.get_product_node("A"), "package"), p), ElementsAre("Shared"));
}

TEST(CatalogueParser, ProductsByKeyAndChildrenInReverseOrder) {
  const Parser p(kCatalogue);
  // The full list is in document order, with "C" last although its parent comes first.
  EXPECT_THAT(p.get_product_list(), ElementsAre("main", "A", "B", "other", "C"));
  // Children come back last to first: the document has A, B, C, and the result is C, B, A.
  EXPECT_THAT(p.get_child_product_list("main"), ElementsAre("C", "B", "A"));
  EXPECT_THAT(p.get_child_product_list("A"), IsEmpty());
  // An empty parent key selects the products without a parent attribute, in reverse order too.
  EXPECT_THAT(p.get_child_product_list(""), ElementsAre("other", "main"));

  EXPECT_EQ(p.get_product_desc_name("A"), "Child A");
  EXPECT_EQ(p.get_product_desc_name("B"), "");  // no name attribute
  // An unknown key gives no value at all, unlike the known product "B" above, whose missing name
  // reads as empty text. Callers can tell the two cases apart.
  EXPECT_EQ(p.get_product_desc_name("missing"), std::nullopt);
  EXPECT_FALSE(p.get_product_node("missing"));
  EXPECT_THAT(p.get_packages_by_product("missing"), IsEmpty());
  EXPECT_THAT(p.get_packages_by_product("B"), IsEmpty());
}

// kCatalogue has two external servers. The later one replaces the earlier one as a whole, so
// old.example is gone from the test URLs and nothing is merged. Within one server, URLs of the
// same type are collected in document order.
TEST(CatalogueParser, LaterServerOfAKindReplacesTheEarlierOne) {
  const Parser p(kCatalogue);
  EXPECT_THAT(p.get_external_test_urls(), ElementsAre("https://new.example/ping1", "https://new.example/ping2"));
  EXPECT_THAT(p.get_urls_by_types("external", "xml"), ElementsAre("https://new.example/catalogue"));
  EXPECT_THAT(p.get_internal_test_urls(), ElementsAre("http://intra.example/ping"));
  EXPECT_THAT(p.get_urls_by_types("external", "mirror"), IsEmpty());
  EXPECT_THAT(p.get_urls_by_types("partner", "test"), IsEmpty());
  // Three server elements give two entries, one for each kind.
  EXPECT_EQ(p.servers().size(), 2u);
}

TEST(CatalogueParser, DocumentValuesAndAttributes) {
  const Parser p(kCatalogue);
  EXPECT_EQ(p.get_download_url(), "https://dl.example/base");
  EXPECT_EQ(p.get_success_url(), "https://stats.example/ok");
  // These three elements are absent from kCatalogue, and absence is a normal answer for them,
  // whereas get_url() below throws when its element is missing.
  EXPECT_EQ(p.get_failure_url(), std::nullopt);
  EXPECT_EQ(p.get_uninstall_url(), std::nullopt);
  EXPECT_EQ(p.get_feedback_url(), std::nullopt);
  try {
    // FAIL() does not throw here but records a failure and returns, so the handler below sees just
    // the parser's own exception.
    p.get_url();
    FAIL() << "get_url without xml_url must throw";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), StartsWith("Could not parse XML: "));
    EXPECT_THAT(e.error(), HasSubstr("xml_url"));
  }

  // No release element at all: none. The first product's attributes, and a missing
  // attribute of an existing element reads as empty text.
  EXPECT_EQ(p.get_attribute("release", "build"), std::nullopt);
  // The attribute comes from the first product in the document, which is "main" with build 42. It
  // has no parent attribute, hence the empty text on the next line.
  EXPECT_EQ(p.get_attribute("product", "build"), "42");
  EXPECT_EQ(p.get_attribute("product", "parent"), "");

  // This small document separates the two empty cases: its release element exists but has no build
  // attribute, so the answer is empty text and not a missing value.
  const Parser with_release("<r><release site=\"ex\"/><product key=\"x\" build=\"9\"/></r>");
  EXPECT_EQ(with_release.get_attribute("release", "build"), "");
  EXPECT_EQ(with_release.get_attribute("release", "site"), "ex");
  try {
    with_release.get_download_url();
    FAIL() << "get_download_url without download_url must throw";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), StartsWith("Could not parse XML: "));
  }
}

// Covers the difference between one value, where the first match counts, and all values of a name.
// An absent element gives no value or an empty list, while an element that is present without text
// gives "".
TEST(CatalogueParser, ElementValuesBelowANode) {
  const Parser p(kCatalogue);
  const auto main = p.get_product_node("main");
  EXPECT_THAT(p.get_element_values(main, "mutual_exclusive"), ElementsAre("rival", "other"));
  EXPECT_THAT(p.get_element_values(p.get_product_node("other"), "mutual_exclusive"), IsEmpty());
  EXPECT_EQ(p.get_element_value(main, "regkey"), "");  // present without text
  EXPECT_EQ(p.get_element_value(main, "instanceguid"), std::nullopt);
  // "None" is handed on as ordinary text; the parser does not turn it into a missing value, so
  // readers have to compare with it themselves.
  EXPECT_EQ(p.get_webtrends_url(main), "None");
  EXPECT_EQ(p.get_webtrends_url(p.get_product_node("A")), "https://track.example/a");
  EXPECT_EQ(p.get_webtrends_url(p.get_product_node("other")), std::nullopt);
  // Counts at any depth below the document: two products with one file each, and three files in
  // the packages of "main".
  EXPECT_EQ(p.get_element_node(p.dom(), "file").size(), 5u);
}

TEST(CatalogueParser, SizesAreTypedAndSummed) {
  const Parser p(kCatalogue);
  const auto main = p.get_product_node("main");
  const auto extras = p.get_package_node(main, "Extras");
  const auto files = p.get_element_node(extras, "file");
  ASSERT_EQ(files.size(), 2u);
  // The text in the catalogue is " 300 ", so the blanks around a number are dropped before it is
  // read.
  EXPECT_EQ(p.file_size(files[1]), 300u);
  EXPECT_EQ(p.file_install_size(files[1]), 0u);  // no install_size element
  // The sums run over the files below the given node: 100 + 200 + 300 = 600 for the download and
  // 1000 + 2000 + 0 = 3000 installed. For the Extras package alone the download is 200 + 300 =
  // 500.
  EXPECT_EQ(p.download_size(main), 600u);
  EXPECT_EQ(p.install_size(main), 3000u);
  EXPECT_EQ(p.download_size(extras), 500u);

  // This is the largest value of an unsigned 64-bit number, 2^64 - 1. It must survive both the
  // reading and the sum, which a signed or a floating-point type on the way would spoil.
  const Parser big("<r><file><filename>f</filename><size>18446744073709551615</size></file></r>");
  EXPECT_EQ(big.download_size(big.dom()), 18446744073709551615u);
}

// The same string is parsed twice, once while it names a file and once when it does not. The build
// number tells which source was read: 2 comes from the file and 1 from the string itself.
TEST(CatalogueParser, ASourceThatNamesAnExistingFileIsParsedAsThatFile) {
  testing::TempDir dir;
  // The file's name is itself a valid catalogue text with another build number.
  const std::string source = "<release build=\"1\"/>";
  // The string contains a slash, so it is a relative path of a directory and a file named ">";
  // write() creates the directory first.
  dir.write(source, "<release build=\"2\"/>");
  struct WorkingDirectory {  // restored even when the parser throws
    std::filesystem::path previous = std::filesystem::current_path();
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
  };
  const auto p = [&] {
    // The guard has to exist before the directory changes, because its member records the current
    // directory when it is constructed. It goes out of scope when the lambda returns, so the
    // checks below run in the old directory again.
    WorkingDirectory guard;
    std::filesystem::current_path(dir.path());
    return Parser(source);
  }();
  EXPECT_EQ(p.get_attribute("release", "build"), "2");
  EXPECT_EQ(p.document_name(), source);

  // Back in the previous directory the string names no file, so it is taken as XML and the
  // document gets its general name.
  const Parser from_text(source);
  EXPECT_EQ(from_text.get_attribute("release", "build"), "1");
  EXPECT_EQ(from_text.document_name(), "XML text");
}

// An xml_node is a handle into the document's tree. Equality compares the handles, so this passes
// when the move keeps the tree in place and fails when it builds a copy, which would leave nodes
// held by callers pointing at the old one.
TEST(CatalogueParser, NodesStayValidWhenTheParserMoves) {
  Parser first(kCatalogue);
  const auto node = first.get_product_node("other");
  const Parser second(std::move(first));
  EXPECT_EQ(second.get_product_node("other"), node);
  EXPECT_EQ(second.get_product_desc_name("other"), "Other");
}

// Every document the constructor refuses, with the reason it gives.
TEST(CatalogueParser, MalformedDocumentsNameLineColumnAndProblem) {
  // The reason carries the position and the problem but not the document's name, which the loop
  // below checks separately.
  struct Case {
    const char* xml;
    const char* reason;
  };
  // Positions count from 1. For a mismatched end tag the column is that of the name: in "</a>" at
  // the start of a line it is 3. For a rule about an element it is that of its "<": in the title
  // case, 3 + 17 + 9 characters come before it, hence column 30. When sizes add up to too much,
  // the position is that of the value that tips the sum, here the second file's size. Both kinds
  // of slash separate path steps, so "a/b" followed by three ".." steps ends one level above the
  // start.
  const Case cases[] = {
      {"<a>\n  <b>\n</a>", "line 3, column 3: Start-end tags mismatch"},
      {"", "line 1, column 1: No document element found"},
      {"  \n ", "line 2, column 2: No document element found"},
      {"<a x=1/>", "line 1, column 6: Error parsing element attribute"},
      {"<a/>\n<b/>", "line 2, column 1: Extra content after the document element"},
      {"<a/>junk", "line 1, column 5: Text outside the document element"},
      {"junk<a/>", "line 1, column 1: Text outside the document element"},
      // Columns count characters, not bytes.
      {"<a>\xC3\xA9\xC3\xA9<b></a>", "line 1, column 11: Start-end tags mismatch"},
      // Elements that must carry a value.
      {"<r>\n  <url type=\"test\"></url>\n</r>", "line 2, column 3: element 'url' has no value"},
      {"<r><xml_url>  </xml_url></r>", "line 1, column 4: element 'xml_url' has no value"},
      {"<r><download_url/></r>", "line 1, column 4: element 'download_url' has no value"},
      {"<r><product key=\"p\"><package><title/></package></product></r>",
       "line 1, column 30: element 'title' has no value"},
      {"<r><file><filename></filename><size>1</size></file></r>",
       "line 1, column 10: element 'filename' has no value"},
      {"<r><file><filename>f</filename><size> </size></file></r>",
       "line 1, column 32: element 'size' has no value"},
      // Sizes must be whole numbers of bytes that fit in 64 bits.
      {"<r><file><filename>f</filename><size>12a</size></file></r>",
       "line 1, column 32: '12a' in element 'size' is not a whole number of bytes"},
      {"<r><file><filename>f</filename><size>-5</size></file></r>",
       "line 1, column 32: '-5' in element 'size' is not a whole number of bytes"},
      {"<r><file><filename>f</filename><size>1.5</size></file></r>",
       "line 1, column 32: '1.5' in element 'size' is not a whole number of bytes"},
      {"<r><file><filename>f</filename><size>+3</size></file></r>",
       "line 1, column 32: '+3' in element 'size' is not a whole number of bytes"},
      {"<r><file><filename>f</filename><size>1</size><install_size>7 7</install_size></file></r>",
       "line 1, column 46: '7 7' in element 'install_size' is not a whole number of bytes"},
      {"<r><file><filename>f</filename><size>18446744073709551616</size></file></r>",
       "line 1, column 32: '18446744073709551616' in element 'size' is too large for a size in bytes"},
      {"<r><file><filename>f</filename><size>18446744073709551615</size></file>\n"
       "<file><filename>g</filename><size>1</size></file></r>",
       "line 2, column 29: the 'size' values of the document add up to more than 18446744073709551615 bytes"},
      // Structure the readers rely on.
      {"<r><product name=\"x\"/></r>", "line 1, column 4: element 'product' has no 'key' attribute"},
      {"<r><product key=\" \"/></r>", "line 1, column 4: attribute 'key' of element 'product' has no value"},
      {"<r><product key=\"a\">\n  <product key=\"b\"/>\n</product></r>",
       "line 2, column 3: element 'product' lies inside another 'product' element"},
      {"<r><product key=\"a\"><package hide=\"True\"/></product></r>",
       "line 1, column 21: element 'package' has no 'title' element"},
      {"<r><file><filename>f</filename><size>1</size>\n  <file><filename>g</filename><size>2</size></file></file></r>",
       "line 2, column 3: element 'file' lies inside another 'file' element"},
      {"<r><file><filename>f</filename><size>1</size><x><file><filename>g</filename><size>2</size></file></x></file></r>",
       "line 1, column 49: element 'file' lies inside another 'file' element"},
      {"<r><file><size>1</size></file></r>", "line 1, column 4: element 'file' has no 'filename' element"},
      {"<r><file><filename>f</filename></file></r>", "line 1, column 4: element 'file' has no 'size' element"},
      // Files named by a catalogue stay inside their directory.
      {"<r><file><path>../etc</path><filename>f</filename><size>1</size></file></r>",
       "line 1, column 10: '../etc' in element 'path' leads outside its directory"},
      {"<r><file><path>a/b\\..\\..\\..</path><filename>f</filename><size>1</size></file></r>",
       "line 1, column 10: 'a/b\\..\\..\\..' in element 'path' leads outside its directory"},
      {"<r><file><path>lumetra</path><filename>/etc/passwd</filename><size>1</size></file></r>",
       "line 1, column 30: '/etc/passwd' in element 'filename' is an absolute path"},
      {"<r><file><path>C:\\Windows</path><filename>f</filename><size>1</size></file></r>",
       "line 1, column 10: 'C:\\Windows' in element 'path' is an absolute path"},
      {"<r><file><path>\\\\server\\share</path><filename>f</filename><size>1</size></file></r>",
       "line 1, column 10: '\\\\server\\share' in element 'path' is an absolute path"},
  };
  for (const auto& c : cases) {
    try {
      Parser p(c.xml);
      // ADD_FAILURE() records the failure and goes on, so one wrongly accepted document does not
      // hide the results of the cases after it.
      ADD_FAILURE() << "accepted: " << c.xml;
    } catch (const CatalogueError& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.xml;
      EXPECT_EQ(e.document(), "XML text");
      // what() is the document's name, a colon and a blank, then the reason; callers that print it
      // need not add the source.
      EXPECT_EQ(std::string(e.what()), std::string("XML text: ") + c.reason);
    }
  }
}

// These inputs lie just inside the rules that the table above tests from the other side: a "."
// step, two dots within a name and an install size of zero must all pass.
TEST(CatalogueParser, AcceptedNearMisses) {
  // Whole numbers with leading zeros and padding, dots inside names, a comment and a
  // declaration before the document element, a byte order mark.
  const Parser p(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<r><file><path>./a..b/c</path>"
      "<filename>x..y</filename><size> 007 </size><install_size>0</install_size></file></r>");
  // The padded " 007 " is read as decimal 7; leading zeros do not change the base.
  EXPECT_EQ(p.download_size(p.dom()), 7u);
  try {
    Parser bad("\xEF\xBB\xBF<a></b>");
    ADD_FAILURE() << "accepted a mismatched end tag";
  } catch (const CatalogueError& e) {
    // The byte order mark takes up no column: without it, "b" in "</b>" is the sixth character.
    EXPECT_EQ(e.reason(), "line 1, column 6: Start-end tags mismatch");
  }
}

TEST(CatalogueParser, FileErrorsNameThePath) {
  testing::TempDir dir;
  const auto path = dir.write("release.xml", "<?xml version=\"1.0\"?>\n<r>\n  <server>\n</r>\n").string();
  try {
    Parser p(path);
    FAIL() << "accepted a malformed file";
  } catch (const CatalogueError& e) {
    EXPECT_EQ(e.document(), path);
    EXPECT_EQ(e.reason(), "line 4, column 3: Start-end tags mismatch");
    EXPECT_EQ(std::string(e.what()), path + ": line 4, column 3: Start-end tags mismatch");
  }
  // A directory exists as a path too, so the parser must not treat its name as XML text; the error
  // has no position because nothing was parsed.
  std::filesystem::create_directory(dir / "folder.xml");
  try {
    Parser p((dir / "folder.xml").string());
    FAIL() << "accepted a directory";
  } catch (const CatalogueError& e) {
    EXPECT_EQ(e.document(), (dir / "folder.xml").string());
    EXPECT_EQ(e.reason(), "is a directory, not a file");
  }
}

// The third constructor argument turns the debug lines on and the fourth receives them. A file is
// announced by its path and a text by its beginning, followed in both cases by the servers as
// indented JSON.
TEST(CatalogueParser, DebugLinesForAFileAndForText) {
  testing::TempDir dir;
  const auto path =
      dir.write("release.xml",
                "<r><server type=\"external\"><url type=\"test\">https://a.example/t</url></server></r>")
          .string();
  std::ostringstream out;
  Parser from_file(path, true, out);
  EXPECT_EQ(out.str(), "DEBUG: Parsing " + path +
                           "\n"
                           "DEBUG: Server dictionary parsed from XML:\n"
                           "{\n"
                           "  \"external\": {\n"
                           "    \"test\": [\n"
                           "      \"https://a.example/t\"\n"
                           "    ]\n"
                           "  }\n"
                           "}\n");

  // The text is cut after 50 characters; "é" is one character of two bytes.
  const std::string text = "<catalogue><!-- \xC3\xA9\xC3\xA9 -->" + std::string(40, ' ') + "</catalogue>";
  std::ostringstream text_out;
  Parser from_text(text, true, text_out);
  // The visible part before the blanks is 22 characters long (11 for the opening tag, 11 for the
  // comment), which leaves 50 - 22 = 28 of the 40 blanks. Counting bytes would leave 26. Without
  // servers the dump is an empty object.
  EXPECT_EQ(text_out.str(), "DEBUG: Parsing from string: <catalogue><!-- \xC3\xA9\xC3\xA9 -->" +
                                std::string(28, ' ') +
                                "\n"
                                "DEBUG: Server dictionary parsed from XML:\n"
                                "{}\n");

  std::ostringstream quiet;
  // With the flag off, nothing may be written even though a stream is given.
  Parser silent(text, false, quiet);
  EXPECT_EQ(quiet.str(), "");

  // Bytes that are not UTF-8 (here in a server URL) show as U+FFFD in the dump
  // instead of ending the parse with another error type.
  std::ostringstream bad_bytes;
  const Parser latin1("<r><server type=\"internal\"><url type=\"test\">http://h\xE9te/\xFF</url></server></r>",
                      true, bad_bytes);
  EXPECT_THAT(bad_bytes.str(), HasSubstr("\"http://h\xEF\xBF\xBDte/\xEF\xBF\xBD\""));
  // The replacement is confined to the dump: the stored URL keeps its original bytes.
  EXPECT_EQ(latin1.get_internal_test_urls(), std::vector<std::string>{"http://h\xE9te/\xFF"});

  // A failed parse has written only the first line.
  std::ostringstream failed;
  // The first line is written before the parse starts and the server dump after it has succeeded,
  // so an unfinished element leaves just the first.
  EXPECT_THROW(Parser("<a>", true, failed), CatalogueError);
  EXPECT_EQ(failed.str(), "DEBUG: Parsing from string: <a>\n");
}

// The sample release shipped beside the executables: it must parse and carry what
// the installer's rules read from it.

const std::string kSampleDir = VELMOR_SAMPLE_RELEASE_DIR;

std::string sample_file(const std::string& name) { return kSampleDir + "/" + name; }

// Ties the files of one release together: the build number has to agree in the release file, in
// the catalogue's release and product elements, and at the end of the version text. Changing it in
// one file alone fails here.
TEST(SampleRelease, ReleaseCatalogueAndVersion) {
  const Parser release(sample_file("release.xml"));
  EXPECT_EQ(release.get_attribute("release", "patch_only"), "");
  EXPECT_EQ(release.get_attribute("release", "site"), "ex");
  EXPECT_THAT(release.get_external_test_urls(), Not(IsEmpty()));
  EXPECT_THAT(release.get_internal_test_urls(), Not(IsEmpty()));
  EXPECT_THAT(release.get_url(), StartsWith("https://download.velmor.example/"));

  const Parser catalogue(sample_file("velmor_installer_linux.xml"));
  const std::string version = *catalogue.get_attribute("product", "version");
  const std::string build = *catalogue.get_attribute("product", "build");
  EXPECT_EQ(release.get_attribute("release", "build"), build);
  EXPECT_EQ(catalogue.get_attribute("release", "build"), build);
  // The installer's version text: the release version, then the build number.
  std::string version_text = testing::read_file(sample_file("version.txt"));
  // Cuts the line break at the end of the file, which would otherwise defeat the EndsWith check.
  // If the text held nothing but blanks, npos + 1 wraps to 0 and the whole text is erased.
  version_text.erase(version_text.find_last_not_of(" \n") + 1);
  EXPECT_THAT(version_text, StartsWith(version + "."));
  EXPECT_THAT(version_text, ::testing::EndsWith("." + build));
  EXPECT_THAT(testing::read_file(sample_file("license.txt")), HasSubstr("LICENSE AGREEMENT"));
}

// The parameter is both the platform's name and part of the catalogue's file name. GoogleTest
// makes a new fixture for each test, so the file is parsed afresh each time and a parse error
// fails in the constructor.
class SampleCatalogue : public ::testing::TestWithParam<std::string> {
 protected:
  SampleCatalogue() : p_(sample_file("velmor_installer_" + GetParam() + ".xml")) {}
  bool windows() const { return GetParam() == "windows"; }
  // An absent element reads as a visible placeholder, so comparisons with a wanted text fail with
  // a clear message and absence is not mixed up with an element that is present but empty.
  std::string value(pugi::xml_node node, const char* name) const {
    return p_.get_element_value(node, name).value_or("<missing>");
  }
  // Whether the first element of that name below the product is the product's own
  // (it comes before the packages), as every reader of product-level texts assumes.
  bool own_element(pugi::xml_node product, const char* name) const {
    // The search goes to any depth in document order, so the first hit may belong to a package.
    // Comparing its parent with the product rules that out.
    const auto n = p_.get_element_node(product, name);
    return !n.empty() && n.front().parent() == product;
  }
  Parser p_;
};

TEST_P(SampleCatalogue, ProductsAndTheirRelations) {
  const auto keys = p_.get_product_list();
  for (const char* key : {"lumetra", "lumetra_free", "lumetra_64bit", "lumetra_free_64bit", "devices",
                          "devices_free", "sylvar", "travik_ve", "travik_vse", "orvikeds", "programmer"}) {
    EXPECT_THAT(keys, ::testing::Contains(key));
  }
  // The order matters: get_attribute("product", ...) reads the first product, so the version and
  // build below are those of "lumetra".
  EXPECT_EQ(keys.front(), "lumetra");
  EXPECT_EQ(p_.get_attribute("product", "version"), "12.1");
  EXPECT_EQ(p_.get_attribute("product", "build"), "177");
  // A set drops repeated keys, so equal sizes mean that there were none.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "keys are unique";

  int hidden_products = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto product = p_.get_product_node(keys[i]);
    SCOPED_TRACE(keys[i]);
    if (std::string(product.attribute("hide").value()) == "True") ++hidden_products;
    // A parent is a top-level product listed earlier; 64-bit products are sub-products.
    const std::string parent = product.attribute("parent").value();
    if (!parent.empty()) {
      const auto at = std::find(keys.begin(), keys.end(), parent);
      // One comparison covers three errors: an unknown parent gives end(), a product naming itself
      // gives position i, and a parent listed later lies beyond i. None of them is below begin() +
      // i.
      ASSERT_TRUE(at < keys.begin() + i);
      // The parent has no parent of its own, so the tree is at most two levels deep.
      EXPECT_STREQ(p_.get_product_node(parent).attribute("parent").value(), "");
    }
    if (std::string(product.attribute("bit").value()) == "64") {
      EXPECT_FALSE(parent.empty());
    }
    for (const auto& other : p_.get_element_values(product, "mutual_exclusive")) {
      EXPECT_THAT(keys, ::testing::Contains(other));
      // Exclusion must be stated on both sides: if one product names another, the other has to
      // name it back.
      EXPECT_THAT(p_.get_element_values(p_.get_product_node(other), "mutual_exclusive"),
                  ::testing::Contains(keys[i]));
    }
    for (const char* name : {"description", "instanceguid", "regkey", "create_shortcut", "shortcut_title"})
      EXPECT_TRUE(own_element(product, name)) << name;
    // This element is optional, but when it exists it must be the product's own, since a lookup
    // from the product would otherwise pick up one from a package.
    if (p_.get_webtrends_url(product)) {
      EXPECT_TRUE(own_element(product, "webtrends_url"));
    }
  }
  EXPECT_GE(hidden_products, 1);
  // Exactly one child each; another sub-product of either edition would need a change here.
  EXPECT_EQ(p_.get_child_product_list("lumetra"), std::vector<std::string>{"lumetra_64bit"});
  EXPECT_EQ(p_.get_child_product_list("lumetra_free"), std::vector<std::string>{"lumetra_free_64bit"});
  EXPECT_THAT(value(p_.get_product_node("lumetra"), "description"), HasSubstr("(R)"));
  EXPECT_EQ(value(p_.get_product_node("devices"), "create_shortcut"), "None");
  EXPECT_EQ(p_.get_webtrends_url(p_.get_product_node("devices")), "None");
  EXPECT_THAT(p_.get_webtrends_url(p_.get_product_node("lumetra")).value_or(""),
              StartsWith("https://metrics.velmor.example/"));

  // The DSP tool's supported MATLAB releases: the first matlab_version in the document.
  const auto matlab = p_.dom().find_node([](pugi::xml_node n) { return std::string_view(n.name()) == "matlab_version"; });
  ASSERT_TRUE(matlab);
  // The search takes the first match in the document, so this makes sure that it belongs to
  // "sylvar" and not to a product listed before it.
  EXPECT_STREQ(matlab.parent().attribute("key").value(), "sylvar");
  // The element has one attribute per release name, whose value is the version number as text;
  // "7.8" is compared as a string.
  EXPECT_STREQ(matlab.attribute("R2009a").value(), "7.8");

  for (const char* url : {"download_url", "success_url", "failure_url", "uninstall_url", "feedback_url"})
    EXPECT_THAT(p_.get_element_value(p_.dom(), url).value_or(""), StartsWith("https://")) << url;
}

TEST_P(SampleCatalogue, PackagesAndFamilies) {
  const auto families = p_.get_packages_by_product("devices");
  EXPECT_GE(families.size(), 4u);
  EXPECT_LE(families.size(), 6u);
  // The free edition may offer fewer device families but none that the full edition lacks.
  for (const auto& f : p_.get_packages_by_product("devices_free")) EXPECT_THAT(families, ::testing::Contains(f));

  int hidden_packages = 0;
  int requires_count = 0;
  for (const auto product : p_.get_product_nodes()) {
    SCOPED_TRACE(product.attribute("key").value());
    const auto packages = p_.get_element_node(product, "package");
    // Stops the test for a product without packages, which would otherwise leave `all_hidden` true
    // without a single package behind it.
    ASSERT_FALSE(packages.empty());
    const auto titles = p_.get_packages_by_product(product.attribute("key").value());
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size()) << "titles are unique";
    bool all_hidden = true;
    for (const auto package : packages) {
      const bool hidden = std::string(package.attribute("hide").value()) == "True";
      // The bool adds 1 for a hidden package and 0 for a shown one.
      hidden_packages += hidden;
      all_hidden = all_hidden && hidden;
      for (const auto& required : p_.get_element_values(package, "requires")) {
        ++requires_count;
        // Requirements are titles that are looked up within the same product, so a package cannot
        // require one from another product.
        EXPECT_TRUE(p_.get_package_node(product, required)) << required;
      }
    }
    // A product shown without package rows stands for its one package of the same title.
    if (all_hidden) {
      // The count is asserted before titles.front() is compared, so the product's name is matched
      // with its one package and not with the first of several.
      ASSERT_EQ(packages.size(), 1u);
      EXPECT_EQ(titles.front(), product.attribute("name").value());
    }
  }
  EXPECT_GE(hidden_packages, 1);
  EXPECT_GE(requires_count, 1);
}

// Follows the way a command is put together: find which element holds it, then check that it has
// the words to be replaced for each file's format. Formats other than "exe" and "lda" have no rule
// for the command here; their files still need a checksum, a size and a path.
TEST_P(SampleCatalogue, InstallCommandsCarryThePlaceholdersOfTheirFormats) {
  std::set<std::string> formats;
  int product_level = 0;
  int prereq_requests = 0;
  for (const auto product : p_.get_product_nodes()) {
    SCOPED_TRACE(product.attribute("key").value());
    // An option element anywhere below the product marks it as installed by one command for all
    // packages, with the packages adding their options to it.
    const bool one_command = !p_.get_element_node(product, "install_command_option").empty();
    if (one_command) {
      ++product_level;
      EXPECT_TRUE(own_element(product, "install_command"));
    }
    for (const auto package : p_.get_element_node(product, "package")) {
      SCOPED_TRACE(value(package, "title"));
      // The command is read from the product in the one-command case and from the package
      // otherwise. Reading it from the product in both cases would return the first package's
      // command for all of them.
      const std::string command = value(one_command ? product : package, "install_command");
      if (one_command) {
        EXPECT_FALSE(value(package, "install_command_option").empty());
      }
      if (const auto prereq = p_.get_element_value(package, "install_prereq_libs")) {
        ++prereq_requests;
        // The value picks a word size, so any other text is an error; a package without the
        // element is skipped by the condition above.
        EXPECT_TRUE(*prereq == "32" || *prereq == "64") << *prereq;
      }
      for (const auto file : p_.get_element_node(package, "file")) {
        const std::string format = value(file, "format");
        const std::string md5 = value(file, "md5sum");
        formats.insert(format);
        EXPECT_EQ(md5.size(), 32u);
        // Together with the length this demands 32 lower-case hexadecimal digits; npos means that
        // no other character was found.
        EXPECT_EQ(md5.find_first_not_of("0123456789abcdef"), std::string::npos) << md5;
        EXPECT_GT(p_.file_size(file), 0u);
        EXPECT_FALSE(value(file, "path").empty());
        if (format == "exe") {
          for (const char* word : {"INSTALLER", "TARGET_DIR", "OPTIONS"}) EXPECT_THAT(command, HasSubstr(word));
          EXPECT_THAT(command, HasSubstr(windows() ? "/SHOW_PROGRESS" : "--show_progress"));
          if (windows()) {
            EXPECT_THAT(command, HasSubstr("/D=TARGET_DIR"));
          }
          // Compares two truths: on Windows the name must end in ".exe", and on Linux it must not,
          // although the format is called "exe" on both.
          EXPECT_EQ(value(file, "filename").ends_with(".exe"), windows()) << value(file, "filename");
        } else if (format == "lda") {
          for (const char* word : {"LUMETRA_SH", "LDA_FILE", "-show_qt_progress"})
            EXPECT_THAT(command, HasSubstr(word));
        }
      }
    }
    const std::string shortcut = value(product, "create_shortcut");
    if (shortcut != "None") {
      // Any value but "None" counts as a command, so a product without the element fails here
      // instead of being passed over.
      EXPECT_THAT(shortcut, HasSubstr("INSTALLER"));
    }
  }
  // Exactly one product uses the one-command form, which keeps that branch above exercised by the
  // sample.
  EXPECT_EQ(product_level, 1);
  // Further formats are allowed, but these four have to occur so that the sample covers them.
  EXPECT_THAT(formats, ::testing::IsSupersetOf({"exe", "bypass_exe", "lda", "data"}));
  // The prerequisite runtime libraries are Windows packages.
  if (windows()) {
    EXPECT_GE(prereq_requests, 2);
  } else {
    EXPECT_EQ(prereq_requests, 0);
  }
}

TEST(SampleRelease, WindowsAndLinuxCataloguesOfferTheSameProductsAndPackages) {
  const Parser linux_catalogue(sample_file("velmor_installer_linux.xml"));
  const Parser windows_catalogue(sample_file("velmor_installer_windows.xml"));
  // Asserted, not expected, because the loop takes its keys from the Linux list and uses them for
  // both catalogues. The vectors are compared in order, so the same products in another order fail
  // too.
  ASSERT_EQ(linux_catalogue.get_product_list(), windows_catalogue.get_product_list());
  for (const auto& key : linux_catalogue.get_product_list()) {
    EXPECT_EQ(linux_catalogue.get_packages_by_product(key), windows_catalogue.get_packages_by_product(key)) << key;
    EXPECT_EQ(linux_catalogue.get_product_desc_name(key), windows_catalogue.get_product_desc_name(key)) << key;
  }
}

// Runs each TEST_P above twice, once per name. The names must match the ending of the catalogue
// files, and windows() compares with the second one.
INSTANTIATE_TEST_SUITE_P(Platforms, SampleCatalogue, ::testing::Values("linux", "windows"));

// A document fetched from the network is text, always: an answer that names a
// local file is an XML error, and the file is never read.
TEST(CatalogueParser, FetchedTextIsNeverTakenForAFileName) {
  testing::TempDir dir;
  const auto local = dir.write("local.xml", "<catalogue><product key=\"secret\"/></catalogue>");
  // Shows first that the path really leads to a readable catalogue, so the refusal below comes
  // from from_text() and not from a missing file.
  EXPECT_THAT(Parser(local.string()).get_product_list(), ElementsAre("secret"));  // a path given by the installer
  try {
    Parser::from_text(local.string());
    ADD_FAILURE() << "a file name was read as the document";
  } catch (const CatalogueError& e) {
    // The error names the text and not the path, which confirms that the string was treated as the
    // document itself.
    EXPECT_EQ(e.document(), "XML text");
  }
  EXPECT_THAT(Parser::from_text("<catalogue><product key=\"net\"/></catalogue>").get_product_list(),
              ElementsAre("net"));
}
}  // namespace
}  // namespace velmor
