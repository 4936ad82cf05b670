// Products, packages and files downloading themselves from a loopback server.
#include "engine/transfer/download_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/transfer/curl_downloader.h"
#include "engine/transfer/md5_digest.h"
#include "integration/test_http_server.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;
using testing::TempDir;
using testing::TestHttpServer;

// A path that cannot be stat'ed also gives false, so an EXPECT_FALSE on this alone does not prove
// that the file exists.
bool owner_may_execute(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

class DownloadModelTest : public ::testing::Test {
 protected:
  // The callback handed to the downloader stores the seconds it is given in waits and returns at
  // once, so repeated tries do not sleep through pauses asked for this way.
  DownloadModelTest() : downloader(options, [this](std::chrono::seconds s) { waits.push_back(s.count()); }) {}

  // A catalogue whose download area is the test server, with the files served.
  Parser catalogue(const std::string& files_of_a, const std::string& files_of_b) {
    // Both arguments go in as ready-made XML, so an empty string gives a package without files.
    // The /dl prefix is the one under which file_element() registers its content.
    return Parser("<velmor_installer><download_url>" + server.url("/dl") +
                  "</download_url><product key=\"lumetra\">"
                  "<package><title>Lumetra</title>" + files_of_a + "</package>"
                  "<package><title>Lumetra Help</title>" + files_of_b + "</package></product></velmor_installer>");
  }
  std::string file_element(const std::string& path, const std::string& name, const std::string& format,
                           const std::string& content, bool with_md5 = true) {
    // Building the element also puts the content on the server. Size and digest are computed from
    // that same content and so agree with it: "installer" gives a size of 9. Without with_md5 the
    // md5sum element is left out altogether, not left empty.
    server.add_file("/dl/" + path + "/" + name, content);
    return "<file><path>" + path + "</path><filename>" + name + "</filename><format>" + format + "</format><size>" +
           std::to_string(content.size()) + "</size>" + (with_md5 ? "<md5sum>" + md5_hex(content) + "</md5sum>" : "") +
           "</file>";
  }
  // Builds fresh objects on each call, so the same document can give a second product that has not
  // been downloaded yet. All packages found go into one product, which fits because catalogue()
  // writes a single one.
  Product product_of(const Parser& doc) {
    Product product{"lumetra", {}, false};
    for (auto package : doc.get_element_node(doc.dom(), "package")) {
      Package p{doc.get_element_value(package, "title").value_or(""), "lumetra", {}, false};
      for (auto file : doc.get_element_node(package, "file")) p.files.emplace_back(dir.str(), doc, file, "linux");
      product.packages.push_back(std::move(p));
    }
    return product;
  }
  LogFunction log() {
    return [this](const std::string& line) { lines.push_back(line); };
  }

  // Members are built in this order and destroyed in reverse: options and waits exist before the
  // downloader, which is gone before the server and the directory.
  TempDir dir;
  TestHttpServer server;
  Options options;
  std::vector<long> waits;
  CurlDownloader downloader;
  std::vector<std::string> lines;
};

TEST_F(DownloadModelTest, ProductDownloadsEveryPackageAndMakesInstallersExecutable) {
  auto a = file_element("lumetra", "setup.run", "exe", "installer") +
           file_element("lumetra", "data.dat", "data", "payload");
  auto b = file_element("lumetra/help", "help.run", "bypass_exe", "help installer");
  Parser doc = catalogue(a, b);
  Product product = product_of(doc);
  ::testing::internal::CaptureStdout();  // the text meter
  bool ok = product.download(downloader, log());
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(product.completed);
  EXPECT_TRUE(product.packages[0].completed);
  EXPECT_TRUE(product.packages[1].completed);

  const std::string setup = (dir / "lumetra/setup.run").string();
  const std::string data = (dir / "lumetra/data.dat").string();
  const std::string help = (dir / "lumetra/help/help.run").string();
  EXPECT_EQ(read_file(setup), "installer");
  EXPECT_EQ(read_file(help), "help installer");
  EXPECT_TRUE(owner_may_execute(setup));
  EXPECT_TRUE(owner_may_execute(help));
  EXPECT_FALSE(owner_may_execute(data));
  // The counter in brackets runs across packages: 2 files in the first and 1 in the second make 3,
  // so the second package goes on at [3/3] while its heading counts its own 1. ElementsAre also
  // fixes the order, with each digest check directly after its file.
  EXPECT_THAT(lines, ElementsAre("3 total files to download", "\nDownloading 2 files for \"Lumetra\"",
                                 "[1/3] " + setup, "Verifying md5sum of " + setup + " ...",  //
                                 "[2/3] " + data, "Verifying md5sum of " + data + " ...",
                                 "\nDownloading 1 files for \"Lumetra Help\"",  //
                                 "[3/3] " + help, "Verifying md5sum of " + help + " ..."));
}

TEST_F(DownloadModelTest, FirstFailureEndsTheProductAndNothingOfTheNextPackageIsFetched) {
  // Written by hand, because file_element() would also serve the file; with nothing registered at
  // this path the server answers 404.
  auto a = "<file><path>lumetra</path><filename>absent.run</filename><format>exe</format><size>1</size>"
           "<md5sum>00000000000000000000000000000000</md5sum></file>";
  auto b = file_element("lumetra/help", "help.run", "exe", "help");
  Parser doc = catalogue(a, b);
  Product product = product_of(doc);
  EXPECT_FALSE(product.download(downloader, log()));
  EXPECT_FALSE(product.completed);
  EXPECT_FALSE(product.packages[0].completed);
  EXPECT_FALSE(product.packages[1].completed);
  EXPECT_TRUE(server.requests_for("/dl/lumetra/help/help.run").empty());
  EXPECT_EQ(lines.back(), "unable to complete download after 5 tries  (code=404)");
  EXPECT_FALSE(std::filesystem::exists(dir / "lumetra/absent.run"));
}

TEST_F(DownloadModelTest, FileWithoutDigestFailsItsPackageAndProduct) {
  auto a = file_element("lumetra", "nodigest.run", "exe", "bytes", /*with_md5=*/false);
  auto b = file_element("lumetra/help", "help.run", "exe", "help");
  Parser doc = catalogue(a, b);
  Product product = product_of(doc);
  EXPECT_FALSE(product.download(downloader, log()));
  // The bytes were fetched and stay on disk, yet without a digest to compare the download counts
  // as failed and the execute bit is not set.
  EXPECT_EQ(read_file(dir / "lumetra/nodigest.run"), "bytes") << "kept for a later run";
  EXPECT_FALSE(owner_may_execute((dir / "lumetra/nodigest.run").string()));
  EXPECT_TRUE(server.requests_for("/dl/lumetra/help/help.run").empty());
}

TEST_F(DownloadModelTest, CorruptedFileEndsTheRun) {
  // "tampered" and "original" both have 8 bytes, as the size element says, so only the digest can
  // tell them apart.
  server.add_file("/dl/lumetra/setup.run", "tampered");
  auto a = "<file><path>lumetra</path><filename>setup.run</filename><format>exe</format><size>8</size>"
           "<md5sum>" + md5_hex("original") + "</md5sum></file>";
  Parser doc = catalogue(a, "");
  Product product = product_of(doc);
  // A digest mismatch is thrown as InstallationError, whereas the absent file and the missing
  // digest in the tests above make download() return false.
  try {
    product.download(downloader, log());
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_EQ(e.error(), "md5sum " + md5_hex("tampered") + " of file '" + (dir / "lumetra/setup.run").string() +
                             "' does not match expected value " + md5_hex("original"));
  }
  EXPECT_FALSE(product.completed);
}

// A catalogue's file entries are checked before anything is fetched or written.
TEST_F(DownloadModelTest, EntriesLeavingTheDownloadDirectoryAreRefused) {
  for (const char* entry : {"<path>../outside</path><filename>x.run</filename>",
                            "<path>/etc</path><filename>x.run</filename>",
                            "<path>lumetra</path><filename>../../x.run</filename>"}) {
    // Parsing and building the File both sit inside the try, since either may be the one that
    // refuses. ADD_FAILURE goes on to the next entry, where FAIL would end the test.
    try {
      Parser doc(std::string("<velmor_installer><download_url>") + server.url("/dl") +
                 "</download_url><product key=\"p\"><package><title>P</title><file>" + entry +
                 "<size>1</size></file></package></product></velmor_installer>");
      auto file = doc.get_element_node(doc.dom(), "file").at(0);
      File f(dir.str(), doc, file, "linux");
      ADD_FAILURE() << "accepted " << entry;
    } catch (const std::exception& e) {
      // Named with its place by the catalogue reader, or by the download model.
      EXPECT_THAT(e.what(), ::testing::AnyOf(::testing::HasSubstr("x.run"), ::testing::HasSubstr("line"))) << entry;
    }
  }
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// The file's directory is created for this user only; one that is a link planted
// where it belongs is refused before any request, and nothing lands behind it.
TEST_F(DownloadModelTest, DownloadDirectoryIsPrivateAndALinkInItsPlaceIsRefused) {
  Parser doc = catalogue(file_element("lumetra/linux", "setup.run", "exe", "setup"), "");
  Product product = product_of(doc);
  EXPECT_TRUE(product.download(downloader, log()));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "lumetra" / "linux").c_str(), &st), 0);
  // The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and
  // sticky, so 0700 also means that none of those three is set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  TempDir elsewhere;
  std::filesystem::remove_all(dir / "lumetra");
  std::filesystem::create_directories(dir / "lumetra");
  // Only the last step is a link; lumetra above it is an ordinary directory.
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "lumetra" / "linux");
  // The first download has already made requests, so the count is compared rather than expected to
  // be zero.
  const auto before = server.requests().size();
  Product again = product_of(doc);
  EXPECT_THROW(again.download(downloader, log()), InstallationError);
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 0);
}

}  // namespace
}  // namespace velmor
