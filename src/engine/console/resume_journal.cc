/*
 * Keeps the progress of an installation in a small text file, so that a later run of the same
 * release can pick it up. `load` fills the in-memory state through `parse`; the mark methods
 * change that state and `save` writes all of it out through `format`. Call `load` before the first
 * save, or the progress of an earlier run is overwritten.
 */
#include "engine/console/resume_journal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/atomic_write.h"
#include "engine/platform/remove_tree.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

// A product key as the catalogue writes it: nothing that could break the line form.
bool plausible_key(const std::string& key) {
  // Blanks are refused, so a "release" or "started" line with its key can never pass for a
  // product. The longest key accepted has 99 characters.
  return !key.empty() && key.size() < 100 &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

}  // namespace

ResumeJournal::ResumeJournal(const platform::Context& context, std::string target_dir, std::string platform,
                             std::string version, std::string build)
    : context_(context),
      path_(join_path(platform, target_dir, RESUME_JOURNAL_FILE)),
      version_(std::move(version)),
      build_(std::move(build)) {}

std::string ResumeJournal::format(const std::string& version, const std::string& build, const Content& content) {
  std::string text = "release " + version + " " + build + "\n";
  if (content.update_mode) text += "update_mode\n";
  for (const std::string& product : content.products) text += product + "\n";
  if (!content.started.empty()) text += "started " + content.started + "\n";
  return text;
}

// Gives nothing when the first line names another release. Later lines that fit no form are
// ignored, repeated products are kept once, and the last "started" line wins.
std::optional<ResumeJournal::Content> ResumeJournal::parse(const std::string& text, const std::string& version,
                                                           const std::string& build) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || std::string(trim(line)) != "release " + version + " " + build) return std::nullopt;
  Content content;
  while (std::getline(in, line)) {
    const std::string key(trim(line));
    // "update_mode" would also pass as a product key, so it has to be tested first.
    if (key == "update_mode") {
      content.update_mode = true;
    } else if (key.starts_with("started ") && plausible_key(key.substr(8))) {
      content.started = key.substr(8);
    } else if (plausible_key(key) &&
               std::find(content.products.begin(), content.products.end(), key) == content.products.end()) {
      content.products.push_back(key);
    }
  }
  return content;
}

const std::vector<std::string>& ResumeJournal::load() {
  completed_.clear();
  started_.clear();
  update_mode_ = false;
  found_ = false;
  if (!context_.files->is_regular_file(path_)) return completed_;
  if (auto content = parse(file_read(context_.files->host_path(path_)), version_, build_)) {
    completed_ = std::move(content->products);
    // Needs completed_ filled by the line before: a product listed as finished is not reported as
    // started too.
    started_ = completed(content->started) ? "" : content->started;
    update_mode_ = content->update_mode;
    found_ = true;
  }
  return completed_;
}

bool ResumeJournal::completed(const std::string& product) const {
  return std::find(completed_.begin(), completed_.end(), product) != completed_.end();
}

void ResumeJournal::note_completed(const std::string& product) {
  if (!completed(product)) completed_.push_back(product);
  if (started_ == product) started_.clear();
}

std::string ResumeJournal::mark_completed(const std::string& product, bool update_mode) {
  note_completed(product);
  return save(update_mode);
}

std::string ResumeJournal::mark_started(const std::string& product, bool update_mode) {
  started_ = product;
  return save(update_mode);
}

// The state in memory is kept even if writing fails, so the next successful save includes it. An
// empty result means success.
std::string ResumeJournal::save(bool update_mode) {
  update_mode_ = update_mode;
  std::string error;
  if (!write_file_atomically(context_.files->host_path(path_), format(version_, build_, {update_mode_, completed_, started_}),
                             error))
    return error;
  return "";
}

std::string ResumeJournal::remove() {
  // Qualified because the plain name would find this member function.
  const int error = velmor::remove(context_.files->host_path(path_));
  return error == 0 ? "" : "cannot remove " + path_ + ": " + std::strerror(error);
}

}  // namespace velmor
