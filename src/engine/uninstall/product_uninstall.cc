/*
 * Derives the paths and texts that the removal of one product needs from the job's fields, the
 * options and the catalogue. Nothing is cached, so a changed field shows in the next call. Paths
 * are built in the form of the platform in the options; local() has to convert one before this
 * machine's file functions use it.
 */
#include "engine/uninstall/product_uninstall.h"

#include <algorithm>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/uninstall/uninstall_names.h"

namespace velmor {
namespace {

// Takes the forms of both platforms, whichever one is running: "/opt/x" and "C:\x" are absolute,
// "bin/x" is not.
bool is_absolute(const std::string& path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  return path.size() >= 2 && path[1] == ':';
}

}  // namespace

bool ProductUninstall::is_10_0() const { return is_tavrel_100(version); }

std::string ProductUninstall::product_dir() const {
  return join_install_path(platform(), install_dir, get_product_install_dir(product, platform()));
}

std::string ProductUninstall::marker_path() const {
  std::optional<std::string> path = instanceguid;
  // An empty path counts as not given at each stage, so a catalogue entry without a value still
  // falls through to the fixed path below.
  if ((!path || path->empty()) && options.doc != nullptr) {
    const pugi::xml_node node = options.doc->get_product_node(product);
    if (node) path = options.doc->get_element_value(node, "instanceguid");
  }
  if (!path || path->empty()) path = get_instanceguid_path(product, platform());
  if (!path || path->empty()) return {};
  return is_absolute(*path) ? *path : join_install_path(platform(), install_dir, *path);
}

std::string ProductUninstall::local(const std::string& path) const {
  return host.context.files->host_path(path);
}

std::unique_ptr<BusyNotice> ProductUninstall::busy_dialog() const {
  // Null is a normal result, so callers test the pointer before they use it.
  if (front_end != FrontEnd::wizard || host.ui == nullptr) return nullptr;
  return host.ui->busy("Please wait while " + product_name + " is uninstalled.");
}

std::string ProductUninstall::failed_text() const {
  return format_message("uninstall_failed2", {product_name, product_dir()});
}

}  // namespace velmor
