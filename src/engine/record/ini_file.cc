/*
 * Turns INI text into an in-memory document and back. parse_ini cuts the stream into lines and
 * hands each to a LineParser, which fills the IniFile through the same add_section and set that
 * other callers use; damage goes into the problem list and reading carries on. In IniFile,
 * sections_ and key_index_ run in parallel by section position and index_ maps names to those
 * positions, so a change to one must be matched in the others. to_text applies the reader's line
 * limit when writing.
 */
#include "engine/record/ini_file.h"
#include "engine/util/text_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmor {
namespace {

// No '\n' here, since parse_ini splits lines on it; '\r' is included, which is how the end of a
// CRLF line is dropped.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A lone '\r' counts too, because trim would drop it from the end of a value on reading.
bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Reads the lines of a stream in bounded memory: a line past the limit is not
// kept but reported as too long, and reading ends at the file size limit.
class LineParser {
 public:
  LineParser(IniReadResult& result, BareKeys bare_keys) : result_(result), bare_keys_(bare_keys) {}

  void line(std::string text) {
    ++number_;
    if (number_ == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const std::string t = trim(text);
    if (t.empty() || t[0] == '#' || t[0] == ';') return;
    if (t[0] == '[') {
      // The minimum of three characters refuses "[]", so a section read from text has a name.
      if (t.size() < 3 || t.back() != ']') {
        problem("not a section header: " + excerpt(t));
        // Entries below a damaged header belong to an unknown section; without the reset they
        // would land in the one before it.
        current_.reset();
        return;
      }
      current_ = t.substr(1, t.size() - 2);
      if (result_.ini.has_section(*current_)) problem("section [" + *current_ + "] repeated; its keys are added to the first one");
      result_.ini.add_section(*current_);
      return;
    }
    // Only the first separator splits: "a:b=c" gives key "a" and value "b=c".
    size_t sep = t.find_first_of("=:");
    if (sep == std::string::npos && bare_keys_ == BareKeys::allowed) sep = t.size();
    if (sep == std::string::npos) {
      problem("no \"=\" or \":\" in " + excerpt(t));
      return;
    }
    const std::string key = to_lower_ascii(trim(t.substr(0, sep)));
    if (key.empty()) {
      problem("entry without a key: " + excerpt(t));
      return;
    }
    if (!current_) {
      problem("entry \"" + excerpt(key) + "\" outside any section");
      return;
    }
    if (result_.ini.get(*current_, key))
      problem("key \"" + key + "\" repeated in section [" + *current_ + "]; the later value is kept");
    result_.ini.set(*current_, key, sep < t.size() ? trim(t.substr(sep + 1)) : "");
  }

  void too_long_line() {
    // Skipped lines are counted as well, so the line numbers of later problems stay right.
    ++number_;
    problem("line longer than " + std::to_string(INI_MAX_LINE_LENGTH) + " bytes skipped");
  }

 private:
  static std::string excerpt(const std::string& s) {
    return s.size() <= 60 ? "\"" + s + "\"" : "\"" + s.substr(0, 60) + "...\"";
  }
  void problem(std::string what) { result_.problems.push_back({number_, std::move(what)}); }

  IniReadResult& result_;
  BareKeys bare_keys_;
  size_t number_ = 0;
  std::optional<std::string> current_;
};

}  // namespace

std::vector<std::string> IniFile::section_names() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

bool IniFile::has_section(const std::string& name) const { return index_.count(name) != 0; }

// The pointer aims into sections_, so adding or removing a section can invalidate it.
const IniFile::Section* IniFile::section(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &sections_[it->second];
}

void IniFile::add_section(const std::string& name) {
  if (has_section(name)) return;
  index_[name] = sections_.size();
  sections_.push_back({name, {}});
  key_index_.emplace_back();
}

bool IniFile::remove_section(const std::string& name) {
  if (!has_section(name)) return false;
  remove_sections({name});
  return true;
}

void IniFile::remove_sections(const std::vector<std::string>& names) {
  std::unordered_map<std::string, bool> gone;
  for (const auto& n : names) gone[n] = true;
  size_t kept = 0;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (gone.count(sections_[i].name)) continue;
    // Survivors slide down over the gaps in order; the test avoids moving an element onto itself.
    if (kept != i) {
      sections_[kept] = std::move(sections_[i]);
      key_index_[kept] = std::move(key_index_[i]);
    }
    ++kept;
  }
  sections_.resize(kept);
  key_index_.resize(kept);
  // Sections behind a removed one now have lower positions, so the old name index no longer fits.
  rebuild_section_index();
}

void IniFile::rebuild_section_index() {
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_[sections_[i].name] = i;
}

std::optional<size_t> IniFile::find_key(size_t section, const std::string& lower_key) const {
  constexpr size_t kSmall = 16;
  const auto& entries = sections_[section].entries;
  if (entries.size() <= kSmall) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == lower_key) return i;
    return std::nullopt;
  }
  auto& keys = key_index_[section];
  // Keys are unique within a section, so a complete index has exactly as many items as there are
  // entries; an empty one is filled here, even from a const look-up.
  if (keys.size() != entries.size()) {
    keys.clear();
    for (size_t i = 0; i < entries.size(); ++i) keys[entries[i].first] = i;
  }
  auto it = keys.find(lower_key);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  auto it = index_.find(section);
  if (it == index_.end()) return std::nullopt;
  auto k = find_key(it->second, to_lower_ascii(key));
  if (!k) return std::nullopt;
  return sections_[it->second].entries[*k].second;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  add_section(section);
  const size_t pos = index_.at(section);
  // Taken only after add_section, whose push_back may reallocate sections_ and leave an earlier
  // reference dangling.
  auto& entries = sections_[pos].entries;
  const std::string k = to_lower_ascii(key);
  if (auto at = find_key(pos, k)) {
    entries[*at].second = value;
    return;
  }
  entries.emplace_back(k, value);
  auto& keys = key_index_[pos];
  // Only an index already built is extended; an empty one waits for a look-up with more than 16
  // entries.
  if (!keys.empty()) keys[k] = entries.size() - 1;
}

bool IniFile::remove_key(const std::string& section, const std::string& key) {
  auto it = index_.find(section);
  if (it == index_.end()) return false;
  auto k = find_key(it->second, to_lower_ascii(key));
  if (!k) return false;
  auto& entries = sections_[it->second].entries;
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*k));
  // Later entries moved down by one. With a stale index, removing the first of 17 keys and setting
  // it again would give 17 items for 17 entries, pass the size test in find_key and return wrong
  // positions.
  key_index_[it->second].clear();
  return true;
}

std::optional<std::string> IniFile::to_text(std::string* problem) const {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  std::string out;
  for (const auto& s : sections_) {
    if (s.name.empty() || has_line_break(s.name) || s.name.size() + 2 > INI_MAX_LINE_LENGTH)
      return fail("section name \"" + s.name + "\" cannot be written");
    out += '[';
    out += s.name;
    out += "]\n";
    for (const auto& [key, value] : s.entries) {
      if (has_line_break(key) || has_line_break(value))
        return fail("line break in key \"" + key + "\" of section [" + s.name + "]");
      // The 3 is for " = ": a 4-byte key leaves room for a value of 1048569 bytes, making a line
      // of exactly 1048576, which the reader still accepts.
      if (key.size() + value.size() + 3 > INI_MAX_LINE_LENGTH)
        return fail("value of key \"" + key + "\" of section [" + s.name + "] is too long");
      out += key;
      out += " = ";
      out += value;
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

IniReadResult parse_ini(std::istream& in, BareKeys bare_keys) {
  IniReadResult result;
  result.opened = true;
  LineParser parser(result, bare_keys);
  std::string line;
  bool overlong = false;  // the current line passed the limit and is being skipped
  bool truncated = false;
  size_t total = 0;
  std::vector<char> buffer(64 * 1024);
  while (!truncated) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    // A file of exactly the limit passes; with one byte more, the chunk is cut to what still fits
    // and reading ends.
    if (total + got > INI_MAX_FILE_SIZE) {
      got = INI_MAX_FILE_SIZE - total;
      truncated = true;
      result.problems.push_back({0, "file larger than " + std::to_string(INI_MAX_FILE_SIZE) +
                                        " bytes; the rest is ignored"});
    }
    total += got;
    size_t start = 0;
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') continue;
      if (overlong) {
        parser.too_long_line();
      } else {
        line.append(&buffer[start], i - start);
        if (line.size() > INI_MAX_LINE_LENGTH) parser.too_long_line();
        else parser.line(std::move(line));
      }
      // The string may have been moved from, so it is reset before reuse.
      line.clear();
      overlong = false;
      start = i + 1;
    }
    if (!overlong) {
      line.append(&buffer[start], got - start);
      if (line.size() > INI_MAX_LINE_LENGTH) {
        overlong = true;
        // Swapping releases the memory, which clear() need not do; the rest of the line is then
        // skipped up to its '\n' and reported once.
        std::string().swap(line);
      }
    }
  }
  // Reaching the end sets eof and fail but not bad, so only a real read failure is reported; the
  // sections read so far stay in the result.
  if (in.bad()) result.error = "read error";
  // A line cut off by the size limit is not a whole line; a last line without
  // its line end is.
  if (!truncated) {
    if (overlong) parser.too_long_line();
    else if (!line.empty()) parser.line(std::move(line));
  }
  return result;
}

IniReadResult parse_ini_text(const std::string& text, BareKeys bare_keys) {
  std::istringstream in(text);
  return parse_ini(in, bare_keys);
}

IniReadResult read_ini_file(const std::string& path, BareKeys bare_keys) {
  // Binary mode keeps the platform from translating line ends, so the size limits count the bytes
  // in the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    IniReadResult result;
    result.error = std::strerror(errno);
    return result;
  }
  IniReadResult result = parse_ini(in, bare_keys);
  if (!result.error.empty()) result.error = "cannot read " + path + ": " + result.error;
  return result;
}

std::string describe_ini_problem(const std::string& path, const IniProblem& problem) {
  if (problem.line == 0) return path + ": " + problem.what;
  return path + ":" + std::to_string(problem.line) + ": " + problem.what;
}

}  // namespace velmor
