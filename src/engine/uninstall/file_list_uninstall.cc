#include "engine/uninstall/file_list_uninstall.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "engine/core/message_catalogue.h"
#include "engine/platform/permissions.h"
#include "engine/files/product_locations.h"
#include "engine/uninstall/installed_files_removal.h"
#include "engine/uninstall/removal_guard.h"
#include "engine/uninstall/uninstall_names.h"

namespace velmor {
namespace {

// What the busy dialog's value goes up by, and after how many items.
constexpr int DIALOG_STEP = 10;
constexpr int ITEMS_PER_STEP = 101;

bool is_lumetra(const std::string& product) {
  return product == "lumetra" || product == "lumetra_free";
}

std::string child(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "/" + name;
}

// Opens a list inside the tree when it is a plain file there (not a link, which
// could lead anywhere, not a device that never ends).
bool open_list(ContainedTree& tree, const std::string& rel, std::ifstream& in) {
  if (tree.kind(rel) != EntryKind::file) return false;
  in.open(tree.absolute(rel), std::ios::binary);
  return in.is_open();
}

class Stepper {
 public:
  explicit Stepper(BusyNotice* dialog) : dialog_(dialog) {}
  void step() {
    value_ += DIALOG_STEP;
    if (dialog_ != nullptr) dialog_->elapsed(value_);
  }
  // One item handled; steps after every ITEMS_PER_STEP of them.
  void item() {
    if (++items_ % ITEMS_PER_STEP == 0) step();
  }

 private:
  BusyNotice* dialog_;
  int value_ = 0;
  int items_ = 0;
};

}  // namespace

void cleanup_eclipse_configuration_files(const ProductUninstall& job, ContainedTree* tree) {
  if (!is_lumetra(job.product)) return;
  std::unique_ptr<ContainedTree> own;
  if (tree == nullptr) {
    std::string error;
    own = ContainedTree::open(job.local(job.install_dir), error);
    if (!own) return;  // no installation directory: nothing to remove
    tree = own.get();
  }
  for (const char* rel : {"orvikeds/bin/eclipse_orvik/configuration", "orvikeds/bin/eclipse_orvik/p2"}) {
    if (const int error = tree->remove_tree(rel); error != 0)
      job.log.info("Failed to remove " + tree->absolute(rel) + " (" + std::strerror(error) + ")");
  }
}

std::optional<std::string> uninstall_file_lists(const ProductUninstall& job) {
  const std::string dir = job.local(job.install_dir);
  if (auto refusal =
          refuse_uninstall_target(dir, job.local(job.marker_path()), job.host.context.environment,
                                  job.run_journal.empty() ? "" : job.local(job.run_journal))) {
    job.log.info("Nothing is removed below '" + job.install_dir + "': " + *refusal + ".");
    job.log.info("Uninstall " + job.product_name + " have failed!");
    return job.failed_text();
  }
  if (!platform::is_writable(dir)) {
    const std::string text = format_message("no_uninstall_permission", {job.install_dir});
    job.log.info(text);
    return text;
  }
  std::string error;
  const std::unique_ptr<ContainedTree> tree = ContainedTree::open(dir, error);
  if (!tree) {
    job.log.info("Failed to open " + job.install_dir + ": " + error);
    job.log.info("Uninstall " + job.product_name + " have failed!");
    return job.failed_text();
  }

  // Everything below is removed inside the product's own directory, which must
  // be a directory below the installation directory, never that directory itself.
  const std::optional<std::string> own_dir = tree->resolve(get_product_install_dir(job.product, job.platform()));
  if (!own_dir || own_dir->empty()) {
    job.log.info("Nothing is removed below '" + job.install_dir + "': '" + job.product +
                 "' does not name a product directory below it.");
    job.log.info("Uninstall " + job.product_name + " have failed!");
    return job.failed_text();
  }
  const std::string& product_rel = *own_dir;
  const std::unique_ptr<BusyNotice> dialog = job.busy_dialog();
  Stepper stepper(dialog.get());
  const std::string existing_rel = child(product_rel, existing_files_list_name(job.product));
  const std::string installed_rel = child(product_rel, installed_files_list_name(job.product));
  job.log.info("Existing file list : " + tree->absolute(existing_rel));
  job.log.info("Installed file list : " + tree->absolute(installed_rel));

  ExistingFiles existing;
  if (std::ifstream list; open_list(*tree, existing_rel, list)) existing.load(list, *tree, product_rel);

  std::ifstream installed;
  if (!job.is_10_0() && tree->kind(installed_rel) == EntryKind::missing &&
      !job.host.context.files->exists(job.marker_path())) {
    // Removed already (with the product it belongs to, or by a run that was
    // stopped after its last step): the truth is that nothing is left to remove.
    job.log.info("Uninstall " + job.product_name + ": nothing of it is left, neither its marker nor its file list.");
    return std::nullopt;
  }
  if (!job.is_10_0() && !open_list(*tree, installed_rel, installed)) {
    job.log.info("Failed to open file : " + tree->absolute(installed_rel));
    job.log.info("Uninstall " + job.product_name + " have failed!");
    return job.failed_text();
  }

  if (job.product == "orvikeds") {
    job.log.info(">>> Add write permission for directory under '" + tree->absolute(product_rel) + "'");
    for (const std::string& entry : tree->list(product_rel).value_or(std::vector<std::string>{})) {
      tree->add_owner_write_to_dirs(child(product_rel, entry));
      stepper.step();
    }
  }

  InstalledFilesRemoval removal(*tree, job.log, [&stepper] { stepper.step(); });
  bool ok = true;
  if (job.is_10_0()) {
    std::vector<std::string> items;
    for (const std::string& entry : tree->list(product_rel).value_or(std::vector<std::string>{}))
      items.push_back(child(product_rel, entry));
    if (job.product == "sylvar") items.emplace_back("lumetra/sylvara");
    if (is_lumetra(job.product)) items.emplace_back("ip");
    for (const std::string& item : items) {
      stepper.item();
      if (tree->kind(item) == EntryKind::missing) continue;
      job.log.info(">>> Removing " + tree->absolute(item) + "...");
      if (!removal.remove_file(tree->absolute(item))) {
        ok = false;
        break;
      }
    }
  } else {
    job.log.info(">>> Removing files...");
    const std::string marker = job.local(job.marker_path());
    const std::optional<std::string> marker_rel =
        marker.empty() ? std::nullopt : tree->resolve(marker);
    ok = removal.remove_listed(installed, existing, product_rel, marker_rel);
    installed.close();
    const std::string devinfo = child(product_rel, "common/devinfo");
    if (ok && is_lumetra(job.product) && tree->kind(devinfo) == EntryKind::directory) {
      job.log.info(">>> Removing device database under " + tree->absolute(devinfo));
      for (const std::string& entry : tree->list(devinfo).value_or(std::vector<std::string>{})) {
        if (!removal.remove_file(tree->absolute(child(devinfo, entry)))) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      cleanup_eclipse_configuration_files(job, tree.get());
      // The marker goes last but for the lists: until then the product counts as
      // installed, and a run stopped half-way is finished by the next one.
      if (removal.deferred_seen()) ok = removal.remove_file(tree->absolute(*marker_rel));
      ok = ok && removal.remove_file(tree->absolute(installed_rel)) &&
           removal.remove_file(tree->absolute(existing_rel));
    }
  }

  if (!ok) {
    job.log.info("Uninstall " + job.product_name + " have failed!");
    return job.failed_text();
  }
  job.log.info("Uninstall " + job.product_name + " have completed succesfully!");
  return std::nullopt;
}

}  // namespace velmor
