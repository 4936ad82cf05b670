#pragma once

#include <string>

#include <pugixml.hpp>

namespace velmor {

class Parser;

// How many commands of a package report their completion, over the package's
// `file` elements: a file of format "exe" on Windows, a file of format "lda" on
// any platform, and on Linux any other file whose name ends ".gz" or ".tgz" (the
// Linux installer reports each archive it unpacks, not itself). `platform` is the
// platform word.
int get_command_count(const Parser& doc, pugi::xml_node package, const std::string& platform);

}  // namespace velmor
