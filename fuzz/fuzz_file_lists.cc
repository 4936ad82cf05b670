// The uninstaller's file lists on a real directory tree. The first input byte
// chooses the mode (bit 0: remove, or only resolve), the directory the lists'
// relative lines are below (bits 1-2) and whether the installation is opened
// through a link to it (bit 3); the rest, split at the last NUL byte, is the
// installed-files list (which may hold NUL bytes, as a damaged file can) and the
// existing-files list. "%R" in them stands for the installation's real path and
// "%L" for the link to it, which the fuzzer could not guess.
//
// Every line resolves as std::filesystem's lexical normalisation has it: inside
// the installation or none. After a removal: nothing outside the installation is
// touched (a sibling whose name begins with the installation's, a directory that
// links inside point to), the installation and the product's marker stay, what
// the existing-files list names stays, and every entry gone was named by an
// installed-files line or lies on the way to one.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/log/console_logger.h"
#include "engine/platform/contained_tree.h"
#include "engine/uninstall/installed_files_removal.h"
#include "engine/util/text_util.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

constexpr const char* kBases[] = {"", "d", "d/e", "ghost"};
constexpr const char* kMarker = "product.mark";
constexpr const char* kCanaryText = "must survive";

void write_file(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << kCanaryText;
}

// The installation "inst", a link "instlink" to it, and beside them "outside"
// and "inst2" that nothing may touch. Links inside lead to both.
void build_tree(const fs::path& top) {
  const fs::path inst = top / "inst";
  std::error_code ec;
  fs::remove_all(inst, ec);
  fs::create_directories(inst / "d/e", ec);
  fs::create_directories(inst / "d/empty", ec);
  fs::create_directories(inst / "kept", ec);
  for (const char* name : {"a", "d/b", "d/e/c", "kept/k", kMarker}) write_file(inst / name);
  fs::create_directory_symlink("../../outside", inst / "d/out", ec);
  fs::create_symlink("../../outside/secret.txt", inst / "d/outfile", ec);
  fs::create_directory_symlink("../inst2", inst / "sib", ec);
  if (!fs::exists(top / "outside")) {
    fs::create_directories(top / "outside/dir", ec);
    write_file(top / "outside/secret.txt");
    write_file(top / "outside/dir/f");
    fs::create_directories(top / "inst2/x", ec);
    write_file(top / "inst2/x/f");
    write_file(top / "inst2/a");
    fs::create_directory_symlink("inst", top / "instlink", ec);
  }
}

// Every entry below `dir` by its path relative to it, without following links.
std::map<std::string, fs::file_type> entries(const fs::path& dir) {
  std::map<std::string, fs::file_type> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    found.emplace(it->path().lexically_relative(dir).string(), it->symlink_status().type());
  return found;
}

std::string without_trailing(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == ".") return {};
  if (path.size() >= 2 && path.ends_with("/.")) path.resize(path.size() - 2);
  return path;
}

// Where a list line lands, by lexical normalisation: relative to the root, or
// none when it lies outside (a relative line climbing above the root is outside
// even when it comes back).
std::optional<std::string> expected_rel(std::string_view line, const std::string& base,
                                        const std::vector<std::string>& roots) {
  // A NUL byte names nothing on the system (the calls would cut the name there).
  if (line.empty() || line.find('\0') != std::string_view::npos) return std::nullopt;
  if (line.front() == '/') {
    const std::string normal = without_trailing(fs::path(std::string(line)).lexically_normal().string());
    for (const std::string& root : roots) {
      if (normal == root) return std::string();
      if (normal.starts_with(root + "/")) return normal.substr(root.size() + 1);
    }
    return std::nullopt;
  }
  // Climbing above the root is leaving it, whatever follows: count as we go.
  std::size_t depth = 0;
  for (const fs::path& part : fs::path(base.empty() ? std::string(line) : base + "/" + std::string(line))) {
    const std::string name = part.string();
    if (name == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
  }
  return without_trailing(fs::path(base.empty() ? std::string(line) : base + "/" + std::string(line))
                              .lexically_normal()
                              .string());
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.emplace_back(velmor::trim(line));
  }
  return lines;
}

std::string with_roots(std::string_view text, const std::string& real_root, const std::string& link) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'R' || text[i + 1] == 'L')) {
      out += text[++i] == 'R' ? real_root : link;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool on_the_way(const std::string& entry, const std::string& target) {
  return target == entry || target.starts_with(entry + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);
  const bool remove = (mode & 1) != 0;
  const std::string base = kBases[(mode >> 1) & 3];
  const bool through_link = (mode & 8) != 0;
  const fs::path top = scratch().path();
  build_tree(top);
  const std::string real_root = (top / "inst").string();
  const std::string link = (top / "instlink").string();
  const std::string root = through_link ? link : real_root;
  const std::size_t nul = input.rfind('\0');
  const std::string installed_text = with_roots(input.substr(0, nul), real_root, link);
  const std::string existing_text =
      with_roots(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1), real_root, link);
  std::string error;
  const std::unique_ptr<velmor::ContainedTree> tree = velmor::ContainedTree::open(root, error);
  FUZZ_CHECK(tree != nullptr, "the installation did not open: " + error);

  const std::vector<std::string> installed_lines = lines_of(installed_text);
  const std::vector<std::string> existing_lines = lines_of(existing_text);
  std::set<std::string> existing_paths;
  std::vector<std::string> installed_paths;
  for (const auto* lines : {&installed_lines, &existing_lines}) {
    for (const std::string& line : *lines) {
      const std::optional<std::string> got = tree->resolve(line, base);
      FUZZ_CHECK(got == expected_rel(line, base, {root, real_root}),
                 "line '" + line + "' below '" + base + "' resolved to '" + got.value_or("(outside)") + "'");
      if (!got) continue;
      (lines == &installed_lines ? installed_paths.push_back(*got) : (void)existing_paths.insert(*got));
    }
  }
  if (!remove) return 0;

  const auto before = entries(top / "inst");
  const auto outside_before = entries(top / "outside");
  const auto sibling_before = entries(top / "inst2");
  std::ostringstream console;
  velmor::ConsoleLogger logger(false, console);
  velmor::InstalledFilesRemoval removal(*tree, velmor::UninstallLog{logger});
  velmor::ExistingFiles existing;
  std::istringstream existing_list(existing_text);
  existing.load(existing_list, *tree, base);
  std::istringstream installed_list(installed_text);
  removal.remove_listed(installed_list, existing, base, std::string(kMarker));

  FUZZ_CHECK(fs::is_directory(top / "inst"), "the installation directory is gone");
  FUZZ_CHECK(fs::is_symlink(top / "instlink"), "the link to the installation is gone");
  FUZZ_CHECK(entries(top / "outside") == outside_before, "an entry outside the installation changed");
  FUZZ_CHECK(entries(top / "inst2") == sibling_before, "an entry of the sibling directory changed");
  std::ifstream secret(top / "outside/secret.txt");
  std::string text((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
  FUZZ_CHECK(text == kCanaryText, "the file outside the installation changed");
  FUZZ_CHECK(fs::is_regular_file(top / "inst" / kMarker), "the product's marker was removed");

  const auto after = entries(top / "inst");
  for (const auto& [entry, type] : before) {
    if (after.count(entry) != 0) continue;
    FUZZ_CHECK(existing_paths.count(entry) == 0, "'" + entry + "' of the existing-files list was removed");
    bool named = false;
    for (const std::string& path : installed_paths) named = named || on_the_way(entry, path);
    FUZZ_CHECK(named, "'" + entry + "' was removed though no installed-files line leads to it");
  }
  for (const auto& [entry, type] : after)
    FUZZ_CHECK(before.count(entry) != 0, "'" + entry + "' appeared during the removal");
  return 0;
}
