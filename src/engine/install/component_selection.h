#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/install/component_tree.h"
#include "engine/platform/context.h"

namespace velmor {

class Parser;

// Why the component selection cannot go on: the catalogue message to show and its
// arguments. The page shows exactly this one message and stays.
struct SelectionRefusal {
  std::string message;
  std::vector<std::string> args;
};

// Asks a catalogue question (key, arguments); true for Yes.
using SelectionQuestion = std::function<bool(const std::string& key, const std::vector<std::string>& args)>;

// Free space where the selection goes, measured once when the page is entered.
struct AvailableSpace {
  std::uint64_t install = 0;   // below `target_dir` (not for a download-only run)
  std::uint64_t download = 0;  // below `temp_dir` (network runs)
  bool same_drive = false;     // temporary and target directory share one drive
  std::string download_drive;  // the drive (mount point on Linux) of `temp_dir`
};

// Measures the free space a run needs: `temp_dir` for a network run, `target_dir`
// unless only downloading. When both sit on one drive (drive letters compared
// without regard to case on Windows, mount points on Linux) that drive is asked
// once and its free space stands for both.
AvailableSpace measure_available_space(const Options& options, const platform::Context& context);

// The space checks of Next, in order: the download alone, download and install on
// one shared drive, the install alone; none when everything fits or
// `no_space_check` is set.
std::optional<SelectionRefusal> check_disk_space(const Options& options, std::uint64_t required_install,
                                                 std::uint64_t required_download, const AvailableSpace& available);

// Builds the install selection from the checked rows into `options.install_dict`
// (one entry per top-level row that contributes a title, sub-products inside
// their parent's entry) and checks it: an existing installation in the target,
// incomplete local installer sources, dependent products, an empty selection, and
// in the service-pack wizard a product already patched (asked through `ask`; No
// refuses). The first failing check decides; none means accepted.
std::optional<SelectionRefusal> get_selection(const ComponentTree& tree, const Parser& doc, Options& options,
                                              const platform::Context& context, const SelectionQuestion& ask);

// The entry of one top-level row as the walk builds it, without checks: the
// product's catalogue texts and the packages of the checked rows below it.
InstallSelectionEntry selection_entry_of(const ComponentTree& tree, const Parser& doc, int top_row);

// Whether the selection installs nothing: every package name it lists is marked
// installed (an update that added nothing).
bool selection_installs_nothing(const InstallSelection& selection);

}  // namespace velmor
