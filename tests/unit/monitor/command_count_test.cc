/*
 * Checks how many commands of a package will report completion, which depends on each file's
 * format, or on its extension where no format is given, and on the platform.
 */
#include "engine/monitor/command_count.h"

#include <gtest/gtest.h>

#include "engine/catalogue/catalogue_parser.h"

namespace velmor {
namespace {

// A null format leaves the element out, so the count has to rest on the file name.
std::string file(const char* name, const char* format) {
  return std::string("<file><filename>") + name + "</filename><size>1</size>" +
         (format ? std::string("<format>") + format + "</format>" : "") + "</file>";
}

TEST(CommandCount, CountsTheCommandsThatReportCompletionPerPlatform) {
  // Format exe counts once on Windows and not on Linux, lda on both, and the tar and gzip archives
  // on Linux alone; zip adds nothing. For x.gz the format exe wins over the extension.
  const struct {
    const char* name;
    std::string files;
    int windows;
    int linux;
  } cases[] = {
      {"windows installer", file("setup.exe", "exe"), 1, 0},
      {"linux installer alone counts nothing", file("setup.run", "exe"), 1, 0},
      {"device archives count everywhere", file("a.lda", "lda") + file("b.lda", "lda"), 2, 2},
      {"linux archives by extension", file("a.tar.gz", "tar") + file("b.tgz", nullptr) + file("c.zip", "zip"), 0, 2},
      {"an exe named like an archive is still the installer", file("x.gz", "exe"), 1, 0},
      {"installer and two archives", file("setup.run", "exe") + file("a.tgz", "tgz") + file("b.gz", "gz"), 1, 2},
      {"no files", "", 0, 0},
  };
  for (const auto& c : cases) {
    const Parser doc = Parser::from_text("<installer><product key=\"p\"><package><title>P</title>" + c.files +
                                         "</package></product></installer>");
    const pugi::xml_node package = doc.get_element_node(doc.get_product_node("p"), "package").at(0);
    EXPECT_EQ(get_command_count(doc, package, "windows"), c.windows) << c.name;
    EXPECT_EQ(get_command_count(doc, package, "linux"), c.linux) << c.name;
  }
}

}  // namespace
}  // namespace velmor
