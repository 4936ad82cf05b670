/*
 * Turns the text of os-release and cpuinfo into facts about the system. The map from
 * parse_os_release feeds describe_distribution, which reaches the file system only through
 * `read_file`; processor_from_cpuinfo works on its own. Both parsers cut one line at a time off
 * the front of a string_view, so a last line without a newline is still read.
 */
#include "engine/platform/linux_system_facts.h"
#include "engine/util/text_util.h"

#include <vector>

namespace velmor::platform {
namespace {

// Strips one pair of matching quotes. Single-quoted text stays literal, while in double quotes a
// backslash yields the character after it: `"a\"b"` becomes `a"b`. A backslash at the very end is
// kept.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      result += value[i];
    }
    return result;
  }
  return std::string(value);
}

// Empty words leave no stray space: {"debian", ""} gives `debian`.
std::string join_present(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

std::string entry(const std::map<std::string, std::string>& entries, const std::string& key) {
  const auto found = entries.find(key);
  return found == entries.end() ? std::string() : found->second;
}

}  // namespace

std::map<std::string, std::string> parse_os_release(std::string_view text) {
  std::map<std::string, std::string> entries;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    // A repeated key keeps its last value.
    entries[std::string(line.substr(0, equals))] = unquote(line.substr(equals + 1));
  }
  return entries;
}

DistributionFacts describe_distribution(const std::map<std::string, std::string>& os_release,
                                        const TextFileReader& read_file) {
  DistributionFacts facts;
  const std::string name = entry(os_release, "NAME");
  if (!name.empty())
    facts.distribution =
        join_present({name, entry(os_release, "VERSION_ID"), entry(os_release, "VERSION_CODENAME")});
  const std::string pretty = entry(os_release, "PRETTY_NAME");
  if (!pretty.empty()) facts.platform_info = pretty;

  const std::string like = std::string(trim(entry(os_release, "ID_LIKE")));
  if (!like.empty()) {
    // With `ubuntu debian` the base is `ubuntu`, and no version is looked up; a single word is
    // taken whole, as npos reaches to the end.
    const std::string base = like.substr(0, like.find_first_of(" \t"));
    std::string version;
    if (base == "debian") {
      if (auto text = read_file("/etc/debian_version")) {
        const std::string_view first_line = std::string_view(*text).substr(0, text->find('\n'));
        version = std::string(trim(first_line));
      }
    }
    facts.base_distribution = join_present({base, version});
  }
  return facts;
}

std::string processor_from_cpuinfo(std::string_view cpuinfo, std::string_view machine) {
  while (!cpuinfo.empty()) {
    const auto end = cpuinfo.find('\n');
    const std::string_view line = cpuinfo.substr(0, end);
    cpuinfo = end == std::string_view::npos ? std::string_view() : cpuinfo.substr(end + 1);
    const auto colon = line.find(':');
    // The key is trimmed because cpuinfo pads it with a tab before the colon.
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "model name") continue;
    const std::string_view value = trim(line.substr(colon + 1));
    // An empty value does not end the search; a later processor's line may still name the model.
    if (!value.empty()) return std::string(value);
  }
  return std::string(machine);
}

}  // namespace velmor::platform
