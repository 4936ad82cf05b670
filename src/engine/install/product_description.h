#pragma once

#include <string>

namespace velmor {

class Parser;

// The description of a product as a local installer source carries it
// (<source>/<platform>_installer/<key>/<key>.xml, read by the source checks): the
// product's key and name, and for each of its packages the title and the path,
// name and size of every file, taken from the catalogue `doc`.
std::string product_description_text(const Parser& doc, const std::string& product_key);

// Writes that description below `source_dir`, replacing any earlier one whole, so
// that a directory of downloads can serve as a local source. "" or why it could
// not be written.
std::string write_product_description(const Parser& doc, const std::string& source_dir,
                                      const std::string& platform, const std::string& product_key);

}  // namespace velmor
