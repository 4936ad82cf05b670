/*
 * Builds the XML description of one product from the catalogue and stores it inside a local
 * installer source. The text is assembled in a separate pugixml document that holds only the
 * fields written here, and the path comes from product_description_path, the same function that
 * the source checks declare, so writer and reader agree on the place.
 */
#include "engine/install/product_description.h"

#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/files/file_utils.h"
#include "engine/install/installer_source_check.h"
#include "engine/platform/atomic_write.h"

namespace velmor {

std::string product_description_text(const Parser& doc, const std::string& product_key) {
  const pugi::xml_node product = doc.get_product_node(product_key);
  pugi::xml_document out;
  // The declaration has to be the first child of the document. Without one pugixml would write its
  // own, which does not name the encoding.
  pugi::xml_node declaration = out.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node described = out.append_child("velmor_installer").append_child("product");
  described.append_attribute("key") = product_key.c_str();
  described.append_attribute("name") = product.attribute("name").value();
  for (const pugi::xml_node package : doc.get_element_node(product, "package")) {
    pugi::xml_node written = described.append_child("package");
    // A missing element is written as an empty one, so the structure stays the same for each
    // package. The temporary string may die after this statement because pugixml copies the text.
    written.append_child("title").text() = doc.get_element_value(package, "title").value_or("").c_str();
    for (const pugi::xml_node file : doc.get_element_node(package, "file")) {
      pugi::xml_node entry = written.append_child("file");
      entry.append_child("path").text() = doc.get_element_value(file, "path").value_or("").c_str();
      entry.append_child("filename").text() = doc.get_element_value(file, "filename").value_or("").c_str();
      entry.append_child("size").text() = std::to_string(doc.file_size(file)).c_str();
    }
  }
  std::ostringstream text;
  out.save(text, "  ");
  return text.str();
}

std::string write_product_description(const Parser& doc, const std::string& source_dir, const std::string& platform,
                                      const std::string& product_key) {
  const std::string path = product_description_path(source_dir, platform, product_key);
  try {
    // The parent directory is made first, since the file is written into it: for platform "linux"
    // and key "devices" that is <source>/linux_installer/devices. An InstallationError becomes the
    // returned text.
    create_dir(std::filesystem::path(path).parent_path().string());
  } catch (const InstallationError& e) {
    return e.error();
  }
  std::string error;
  if (!write_file_atomically(path, product_description_text(doc, product_key), error)) return error;
  return "";
}

}  // namespace velmor
