// The INI reader, both with and without bare keys. Whatever it reads, written
// out by the record's writer and read again gives the same sections, keys and
// values in the same order, and without a problem.

#include <string>

#include "engine/record/ini_file.h"
#include "fuzz_support.h"

namespace {

bool same(const velmor::IniFile& a, const velmor::IniFile& b) {
  if (a.sections().size() != b.sections().size()) return false;
  for (std::size_t i = 0; i < a.sections().size(); ++i) {
    const auto& x = a.sections()[i];
    const auto& y = b.sections()[i];
    if (x.name != y.name || x.entries != y.entries) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const auto bare = (velmor::fuzz::take_byte(input) & 1) ? velmor::BareKeys::allowed : velmor::BareKeys::refused;
  const velmor::IniReadResult read = velmor::parse_ini_text(std::string(input), bare);
  FUZZ_CHECK(read.opened && read.error.empty(), "reading text failed: " + read.error);

  for (const auto& section : read.ini.sections()) {
    FUZZ_CHECK(read.ini.section(section.name) == &section, "a section is not found by its name");
    for (const auto& [key, value] : section.entries)
      FUZZ_CHECK(read.ini.get(section.name, key) == value, "a key does not read back its value");
  }

  std::string problem;
  if (const auto text = read.ini.to_text(&problem)) {
    const velmor::IniReadResult again = velmor::parse_ini_text(*text, velmor::BareKeys::refused);
    FUZZ_CHECK(again.problems.empty(), "the written text reads with a problem: " + again.problems.front().what);
    FUZZ_CHECK(same(read.ini, again.ini), "the written text reads back differently:\n" + *text);
  }
  return 0;
}
