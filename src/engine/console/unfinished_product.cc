/*
 * Clears away a product whose installer was stopped part-way: it logs the removal, gathers the
 * run's options, the catalogue's data and the stopped run's journal into one uninstall job, and
 * returns the result of uninstall_file_lists() unchanged.
 */
#include "engine/console/unfinished_product.h"

#include "engine/catalogue/catalogue_parser.h"
#include "engine/catalogue/product_names.h"
#include "engine/uninstall/file_list_uninstall.h"

namespace velmor {

std::optional<std::string> remove_unfinished_product(const Options& options, const std::string& product,
                                                     const std::string& run_journal, ConsoleLogger& logger,
                                                     LogFile* logfile, UninstallHost host) {
  // options.doc is dereferenced unchecked, so the catalogue must be loaded before this call.
  const Parser& doc = *options.doc;
  const std::string name = product_display_name(doc, product);
  logger.info("Removing what the stopped run installed of " + name +
                  ": its installer was stopped before it finished, and it is not selected now",
              Header::no, logfile);
  // The job takes over `host` by move; an unset target_dir is passed on as an empty path.
  ProductUninstall job{options,
                       product,
                       options.version,
                       options.target_dir.value_or(""),
                       UninstallLog{logger, logfile},
                       FrontEnd::command_line,
                       std::move(host),
                       name,
                       doc.get_element_value(doc.get_product_node(product), "instanceguid"),
                       run_journal};
  return uninstall_file_lists(job);
}

}  // namespace velmor
