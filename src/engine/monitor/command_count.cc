/*
 * Adds up a package's `file` elements by format and platform, looking at the file name only when
 * the format is neither "lda" nor "exe".
 */
#include "engine/monitor/command_count.h"

#include "engine/catalogue/catalogue_parser.h"

namespace velmor {

namespace {

bool ends_with(const std::string& text, std::string_view end) {
  // The size test must come first: for a text shorter than `end` the unsigned subtraction would
  // wrap and compare() would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int get_command_count(const Parser& doc, pugi::xml_node package, const std::string& platform) {
  const bool windows = platform == "windows";
  int count = 0;
  for (const pugi::xml_node file : doc.get_element_node(package, "file")) {
    const std::string format = doc.get_element_value(file, "format").value_or("");
    if (format == "lda") {
      ++count;
    } else if (format == "exe") {
      if (windows) ++count;  // a Linux installer reports the archives it unpacks, not itself
    } else if (!windows) {
      const std::string name = doc.get_element_value(file, "filename").value_or("");
      if (ends_with(name, ".gz") || ends_with(name, ".tgz")) ++count;
    }
  }
  return count;
}

}  // namespace velmor
