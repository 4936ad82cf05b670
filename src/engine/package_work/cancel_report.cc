/*
 * Builds the report lines for a cancelled run, one per started product in the order given. The
 * finished flag picks the wording, and the title and installation directory fill it in.
 */
#include "engine/package_work/cancel_report.h"

#include "engine/core/message_catalogue.h"
#include "engine/files/product_locations.h"

namespace velmor {

std::vector<std::string> cancelled_run_lines(const Options& options, const std::vector<StartedProduct>& started) {
  std::vector<std::string> lines;
  for (const StartedProduct& product : started) {
    const char* text = product.finished ? "Installed before the cancel, but not recorded as installed: %s in %s"
                                        : "Partly installed, its installer was stopped: %s in %s";
    lines.push_back(format_message_text(text, {product.title, get_install_dir(options, product.product)}));
  }
  return lines;
}

}  // namespace velmor
