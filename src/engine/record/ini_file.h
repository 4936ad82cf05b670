#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmor {

// An INI document in memory: named sections in order, each with its keys and
// values in order. Keys are lower case (they are lower-cased on the way in, so a
// look-up ignores their letter case); section names are kept exactly.
class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  const std::vector<Section>& sections() const { return sections_; }
  std::vector<std::string> section_names() const;

  bool has_section(const std::string& name) const;
  // The section, or nullptr when there is none of that name.
  const Section* section(const std::string& name) const;
  // Adds an empty section at the end unless one of that name exists.
  void add_section(const std::string& name);
  // Removes a section with all its keys; false when there was none.
  bool remove_section(const std::string& name);
  // Removes every section of these names in one pass.
  void remove_sections(const std::vector<std::string>& names);

  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  // Sets a key, adding the section and the key at their ends when missing. An
  // existing key keeps its place.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Removes a key; false when it was not there.
  bool remove_key(const std::string& section, const std::string& key);

  // The document in the record's syntax: "[name]", then "key = value" lines, then
  // an empty line, for each section in order. Fails (none, with the reason in
  // `problem`) when a name, key or value holds a line break, or a line would be
  // longer than the reader accepts, since such a file would not read back as written.
  std::optional<std::string> to_text(std::string* problem = nullptr) const;

 private:

  // Position of a key among a section's entries, or none.
  std::optional<size_t> find_key(size_t section, const std::string& lower_key) const;
  void rebuild_section_index();

  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> index_;  // section name -> position
  // Per section position: key -> position among its entries. Small sections are
  // searched directly; the index of a large one is built on its first look-up and
  // dropped when a key is removed.
  mutable std::vector<std::unordered_map<std::string, size_t>> key_index_;
};

// Lines longer than this are skipped with a problem: no line a record holds comes
// near it, and it bounds the memory a single line can take.
inline constexpr size_t INI_MAX_LINE_LENGTH = 1024 * 1024;
// Reading stops after this many bytes with a problem; the sections read so far
// are kept. Records and test configurations are a few kilobytes.
inline constexpr size_t INI_MAX_FILE_SIZE = 4 * 1024 * 1024;

// Something in the text that could not be read; the rest was read around it.
struct IniProblem {
  size_t line = 0;  // 1-based; 0 for the file as a whole
  std::string what;
};

struct IniReadResult {
  IniFile ini;
  bool opened = false;            // false: the file could not be opened (see `error`)
  std::string error;              // why it could not be opened or read to its end
  std::vector<IniProblem> problems;
};

// Whether a line holding only a key counts as that key with an empty value. The
// UI test configuration uses such keys ("next", "exit") whose presence alone counts;
// in an installation record such a line is damage and is skipped.
enum class BareKeys { refused, allowed };

// Reads INI text. Accepted: "[name]" section lines, "key = value" and "key: value"
// entries (the first "=" or ":" separates), comment lines beginning with "#" or
// ";", empty lines, CRLF line ends and a leading UTF-8 byte-order mark. Keys are
// trimmed and lower-cased, values trimmed of blanks. A repeated section continues
// the first one and a repeated key takes the later value. Anything else (a line
// without a separator, an entry before the first section, an empty key, an
// over-long line) is skipped and reported; bytes are kept as they are, whatever
// their encoding.
IniReadResult parse_ini(std::istream& in, BareKeys bare_keys = BareKeys::refused);
IniReadResult parse_ini_text(const std::string& text, BareKeys bare_keys = BareKeys::refused);
IniReadResult read_ini_file(const std::string& path, BareKeys bare_keys = BareKeys::refused);

// "path:line: what" (or "path: what" for the file as a whole), for a log line.
std::string describe_ini_problem(const std::string& path, const IniProblem& problem);

}  // namespace velmor
