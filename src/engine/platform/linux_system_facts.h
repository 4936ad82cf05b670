#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// How the Linux services read the distribution and processor descriptions,
// kept apart from the file reading so that other systems' files can be tested.
namespace velmor::platform {

// The KEY=value assignments of an os-release file, with quotes and backslash
// escapes of quoted values removed. Comments and malformed lines are skipped.
std::map<std::string, std::string> parse_os_release(std::string_view text);

struct DistributionFacts {
  std::optional<std::string> distribution;       // NAME VERSION_ID VERSION_CODENAME
  std::optional<std::string> platform_info;      // PRETTY_NAME
  std::optional<std::string> base_distribution;  // first ID_LIKE word and its version
};

// Reads a file's text, or none; lets tests give other systems' files.
using TextFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The distribution facts from parsed os-release entries. The base distribution
// is the first word of ID_LIKE; for "debian" its version comes from
// /etc/debian_version, read through `read_file`. None for facts not found.
DistributionFacts describe_distribution(const std::map<std::string, std::string>& os_release,
                                        const TextFileReader& read_file);

// The first "model name" of /proc/cpuinfo, or `machine` when there is none.
std::string processor_from_cpuinfo(std::string_view cpuinfo, std::string_view machine);

}  // namespace velmor::platform
