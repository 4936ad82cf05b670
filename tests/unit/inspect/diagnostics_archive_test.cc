#include "engine/inspect/diagnostics_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmor::testing::read_file;
using velmor::testing::TempDir;

struct Member {
  std::string name;
  int method;
  std::string content;
  bool operator==(const Member&) const = default;
};

// The archive's members as libzip reads them.
std::vector<Member> members(const fs::path& archive) {
  int error = 0;
  zip_t* za = zip_open(archive.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (za == nullptr) {
    ADD_FAILURE() << "cannot open " << archive << ": error " << error;
    return {};
  }
  std::vector<Member> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    std::string content(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, content.data(), st.size);
    zip_fclose(f);
    out.push_back({st.name, st.comp_method, content});
  }
  zip_close(za);
  return out;
}

std::vector<std::string> names(const fs::path& archive) {
  std::vector<std::string> out;
  for (const auto& m : members(archive)) out.push_back(m.name);
  std::sort(out.begin(), out.end());
  return out;
}

// A result folder with two listings and the debug log, which is never archived.
struct ResultFolder {
  TempDir t;
  fs::path folder = t / "inspector_files";
  fs::path archive = t / "velmor_inspector.log.zip";
  std::vector<std::string> debug;

  ResultFolder() {
    t.write("inspector_files/env.txt", "A=1\n");
    t.write("inspector_files/fs.txt", std::string(5000, 'f'));
    t.write("inspector_files/velmor_inspector.log", "debug\n");
  }
  bool compress() {
    return compress_logfile(archive.string(), folder.string(),
                            [this](const std::string& l) { debug.push_back(l); });
  }
};

TEST(FolderNumbers, OfMembersAndOfTheNextRun) {
  const std::vector<std::pair<std::string, std::optional<unsigned long>>> cases = {
      {"0/env.txt", 0}, {"12/fs.txt", 12}, {"007/x.txt", 7}, {"3/", 3},
      {"env.txt", std::nullopt}, {"a/env.txt", std::nullopt}, {"1/2/x.txt", std::nullopt},
      {"-1/x.txt", std::nullopt}, {"/x.txt", std::nullopt}, {"1a/x.txt", std::nullopt},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(member_folder_number(name), number) << name;

  std::string error;
  EXPECT_EQ(next_folder_number({}, error), 1u);
  EXPECT_EQ(next_folder_number({"0/a.txt", "4/b.txt", "2/c.txt"}, error), 5u);
  EXPECT_EQ(next_folder_number({"0/a.txt", "notes.txt"}, error), std::nullopt);
  EXPECT_THAT(error, HasSubstr("notes.txt"));
}

TEST(DiagnosticsArchive, EachRunAddsANumberedFolderOfItsTextFiles) {
  ResultFolder r;
  for (int run = 0; run < 3; ++run) {
    r.t.write("inspector_files/env.txt", "A=" + std::to_string(run) + "\n");
    ASSERT_TRUE(r.compress()) << ::testing::PrintToString(r.debug);
  }
  EXPECT_THAT(names(r.archive), ElementsAre("0/env.txt", "0/fs.txt", "1/env.txt", "1/fs.txt",
                                            "2/env.txt", "2/fs.txt"));
  for (const auto& m : members(r.archive)) {
    EXPECT_EQ(m.method, ZIP_CM_DEFLATE) << m.name;
    if (m.name.ends_with("env.txt")) {
      EXPECT_EQ(m.content, "A=" + m.name.substr(0, 1) + "\n");
    }
  }
}

TEST(DiagnosticsArchive, AppendingKeepsEarlierMembersWhereTheyAre) {
  ResultFolder r;
  ASSERT_TRUE(r.compress());
  const std::string before = read_file(r.archive);
  struct stat st_before {};
  ::stat(r.archive.string().c_str(), &st_before);
  // The earlier members end where the central directory begins (its offset is in the
  // last 6 to 2 bytes of the end record of an archive without a comment).
  const auto* end = reinterpret_cast<const unsigned char*>(before.data() + before.size() - 6);
  const size_t directory_offset = end[0] | end[1] << 8 | end[2] << 16 | static_cast<size_t>(end[3]) << 24;
  ASSERT_LT(directory_offset, before.size());

  ASSERT_TRUE(r.compress());
  const std::string after = read_file(r.archive);
  struct stat st_after {};
  ::stat(r.archive.string().c_str(), &st_after);
  EXPECT_EQ(after.substr(0, directory_offset), before.substr(0, directory_offset));
  EXPECT_EQ(st_after.st_ino, st_before.st_ino) << "the archive was replaced by a rewritten copy";
  EXPECT_EQ(names(r.archive).size(), 4u);
}

TEST(DiagnosticsArchive, AMemberOutsideANumberedFolderStopsArchiving) {
  ResultFolder r;
  {
    int error = 0;
    zip_t* za = zip_open(r.archive.string().c_str(), ZIP_CREATE, &error);
    const char text[] = "x";
    zip_file_add(za, "notes.txt", zip_source_buffer(za, text, 1, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  const std::string before = read_file(r.archive);
  EXPECT_FALSE(r.compress());
  EXPECT_EQ(read_file(r.archive), before);
  EXPECT_THAT(r.debug, Contains(HasSubstr("notes.txt")));
}

TEST(DiagnosticsArchive, AnInvalidArchiveIsKeptAsideAndANewOneStarted) {
  ResultFolder r;
  for (const std::string& junk : {std::string("not a zip at all"), std::string()}) {
    r.t.write("velmor_inspector.log.zip", junk);
    ASSERT_TRUE(r.compress()) << ::testing::PrintToString(r.debug);
    EXPECT_THAT(names(r.archive), ElementsAre("0/env.txt", "0/fs.txt"));
  }
  // The first bad file keeps the plain name; the second gets the next free one.
  EXPECT_EQ(read_file(r.t / "velmor_inspector.log.zip.invalid"), "not a zip at all");
  EXPECT_TRUE(fs::exists(r.t / "velmor_inspector.log.zip.invalid-2"));
  EXPECT_EQ(fs::file_size(r.t / "velmor_inspector.log.zip.invalid-2"), 0u);
}

TEST(DiagnosticsArchive, ADirectoryAtTheArchivePathIsLeftAlone) {
  ResultFolder r;
  fs::create_directory(r.archive);
  EXPECT_FALSE(r.compress());
  EXPECT_TRUE(fs::is_directory(r.archive));
  EXPECT_FALSE(fs::exists(r.t / "velmor_inspector.log.zip.invalid"));
}

TEST(DiagnosticsArchive, ALinkAtTheArchivePathIsNotFollowed) {
  ResultFolder r;
  r.t.write("other.zip", "outside");
  fs::create_symlink(r.t / "other.zip", r.archive);
  EXPECT_FALSE(r.compress());
  EXPECT_EQ(read_file(r.t / "other.zip"), "outside");
  EXPECT_FALSE(fs::exists(r.t / "velmor_inspector.log.zip.invalid"));
}

TEST(DiagnosticsArchive, AFileThatCannotBeAddedIsSkipped) {
  ResultFolder r;
  fs::create_symlink("/etc/hostname", r.folder / "planted.txt");
  ASSERT_TRUE(r.compress());
  EXPECT_THAT(names(r.archive), ElementsAre("0/env.txt", "0/fs.txt"));
  EXPECT_THAT(r.debug, Contains(HasSubstr("planted.txt")));
}

}  // namespace
}  // namespace velmor
