/*
 * Stands in for the running of real commands and builds a package work around scripted answers and
 * the sample catalogues. A test sets options, scripts and download records on a WorkFixture, then
 * make_work() hands the work pointers to them, so the fixture must outlive the work. The work's
 * threads call into the watches, which record each call under a mutex, run the test's hook and
 * return the scripted result. Events go the other way through the queue into one growing list,
 * from which the tests read statuses and marks.
 */
#include "unit/package_work/scripted_watches.h"

#include <fstream>

#include "engine/files/product_locations.h"

namespace velmor::testing {

void ScriptedWatches::reset_progress(int) {}
void ScriptedWatches::set_progress_percentage(int) {}

DownloadOutcome ScriptedWatches::run_download(const ToolCommand& command,
                                              const std::function<void(int)>& restarting) {
  {
    // Recorded before the cancel check, so a command asked for after a cancel still shows up in
    // download_calls().
    std::lock_guard<std::mutex> lock(mutex_);
    download_calls_.push_back(command.text);
  }
  if (cancelled_) return {false, "", true};
  // Runs outside the mutex, because a hook may block for long and the test thread must still be
  // able to read the recorded calls.
  if (on_command) on_command();
  Download download;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!downloads.empty()) {
      download = downloads.front();
      downloads.pop_front();
    }
  }
  // Repeats are counted from 1: with repeats = 2 the caller gets restarting(1) and restarting(2),
  // with 0 none.
  for (int k = 1; k <= download.repeats; ++k) restarting(k);
  // A cancel that came during the hook or the repeats wins over the scripted outcome, whose entry
  // is already used up.
  if (cancelled_) return {false, "", true};
  return download.outcome;
}

InstallRun ScriptedWatches::run_install(const InstallSelectionEntry& entry, const std::string& package_name,
                                        const InstallCommand& command, LogFile*) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    install_calls_.push_back(package_name);
    install_command_lines_.push_back(command.command);
  }
  if (on_command) on_command();
  InstallRun run;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry stays in the table, so every command of a package ends the same way, unlike
    // downloads, which use up one answer each.
    if (const auto found = installs.find(package_name); found != installs.end()) run = found->second;
  }
  // Replaces the scripted exit code, and being non-zero it also keeps the marker below from being
  // written.
  if (cancelled_) run.exit_code = -9;  // the watch killed it
  if (command.format == "exe" && run.started && run.exit_code == 0 && write_marker && !entry.instanceguid.empty()) {
    const std::filesystem::path marker = std::filesystem::path(target_dir_) / entry.instanceguid;
    std::filesystem::create_directories(marker.parent_path());
    std::ofstream(marker) << "{guid}\n";
  }
  return run;
}

std::vector<std::string> ScriptedWatches::download_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return download_calls_;
}
std::vector<std::string> ScriptedWatches::install_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return install_calls_;
}

std::vector<std::string> ScriptedWatches::install_command_lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return install_command_lines_;
}

InstallSelectionEntry sample_entry(const Parser& doc, const std::string& key, std::vector<std::string> titles) {
  InstallSelectionEntry entry;
  const pugi::xml_node product = doc.get_product_node(key);
  entry.product = key;
  entry.title = product.attribute("name").as_string();
  entry.instanceguid = product.child("instanceguid").text().as_string();
  entry.create_shortcut = "None";
  for (const pugi::xml_node package : product.children("package")) {
    const std::string title = package.child("title").text().as_string();
    // Packages keep the catalogue's order, not that of the titles, and a title the product lacks
    // is passed over silently. The two lists grow together, so equal indexes mean the same
    // package.
    if (!titles.empty() && std::find(titles.begin(), titles.end(), title) == titles.end()) continue;
    entry.packages.push_back(package);
    entry.packages_name.push_back(title);
  }
  return entry;
}

const Parser& sample_windows_catalogue() {
  static const Parser doc(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_windows.xml");
  return doc;
}

const Parser& sample_linux_catalogue() {
  // Parsed once, on the first call, and kept until the program ends, because the package nodes in
  // the entries are handles into this document.
  static const Parser doc(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_linux.xml");
  return doc;
}

// dir is declared before watches in the struct, so it already exists when the path is built from
// it.
WorkFixture::WorkFixture(bool network) : watches(dir.str() + "/target") {
  options.platform = "linux";
  options.local_install = !network;
  options.target_dir = dir.str() + "/target";
  options.installer_dir = dir.str() + "/source";
  options.temp_dir = dir.str() + "/temp";
  options.exe_dir = dir.str() + "/exe";
  options.version = "12.1";
  options.gui = true;
  options.MAX_DOWNLOAD_ATTEMPTS = 5;
  options.doc = &sample_linux_catalogue();
  std::filesystem::create_directories(*options.target_dir);
}

std::unique_ptr<PackageWork> WorkFixture::make_work() {
  PackageWorkHost host;
  host.options = &options;
  host.logger = &logger;
  host.events = &queue;
  host.watches = &watches;
  host.context = context;
  // Set after the context is assigned, which would overwrite it. The wait is noted and returns at
  // once; the mutex is there because the work's threads may pause while others do.
  host.context.sleep = [this](std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(pauses_mutex);
    pauses.push_back(wait);
  };
  host.context.seconds = [] { return 0.0; };
  host.lumetra_dl = "/exe/lumetra_dl";
  // Reads the records when the work asks for them, not when it is made.
  host.download_packages = [this] { return download_records; };
  host.ping = [this](const std::string& product) { pings.push_back(product); };
  host.prerequisite = [this](const std::optional<std::string>&, const std::string&, LogFile*) {
    ++prerequisite_calls;
    return PrerequisiteResult{};
  };
  host.per_file_commands = per_file_commands;
  return std::make_unique<PackageWork>(std::move(host));
}

void WorkFixture::download_packages_named(const std::vector<std::string>& titles) {
  ProductDownloadCommands product{"lumetra", {}};
  for (const std::string& title : titles) {
    PackageDownloadCommands package;
    package.package = title;
    ToolCommand command;
    command.text = " --download \"" + title + "\"";
    package.commands.push_back(command);
    product.packages.push_back(package);
  }
  download_records = {product};
}

std::vector<WorkEvent> WorkFixture::events_of(WorkEvent::Kind kind) {
  // Takes the whole queue whatever kind is asked for. Since seen is never emptied here, a second
  // call returns the earlier events again, and asking for one kind loses none of the others.
  for (WorkEvent& event : queue.take_all()) seen.push_back(std::move(event));
  std::vector<WorkEvent> found;
  for (const WorkEvent& event : seen)
    if (event.kind == kind) found.push_back(event);
  return found;
}

std::vector<std::string> WorkFixture::statuses() {
  std::vector<std::string> texts;
  for (const WorkEvent& event : events_of(WorkEvent::Kind::status)) texts.push_back(event.text);
  return texts;
}

std::vector<std::string> WorkFixture::marks() {
  std::vector<std::string> texts;
  for (const WorkEvent& event : events_of(WorkEvent::Kind::mark))
    texts.push_back(event.text + "@" + std::to_string(event.value) + ":" + (event.ok ? "ok" : "failed"));
  return texts;
}

}  // namespace velmor::testing
