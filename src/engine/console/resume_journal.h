#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/platform/context.h"

namespace velmor {

// File name of the journal, in the target directory.
inline constexpr const char* RESUME_JOURNAL_FILE = ".velmor_installer_progress";

// What a command-line installation has finished so far, kept in the target
// directory while it runs, so that a run that was stopped (killed, Ctrl+C, a
// failing product installer) and started again does not take its own half-made
// installation for an earlier one (to be uninstalled) nor install again the
// products it finished. It is written before the first product, replaced whole
// after each one (never torn) and removed once the installation record is written.
//
// Text form: "release <version> <build>" on the first line, then "update_mode"
// when the run adds to an installation that was there before it, then one
// finished product key a line, and "started <key>" for the product whose
// installer was running last.
class ResumeJournal {
 public:
  ResumeJournal(const platform::Context& context, std::string target_dir, std::string platform,
                std::string version, std::string build);

  // Reads the journal of an earlier run; it counts only when it was written for
  // the same release. Returns the products it lists.
  const std::vector<std::string>& load();
  // Whether `load` found a journal of this release: a stopped run of this
  // installation got past its checks and its automatic uninstall.
  bool found() const { return found_; }
  // Whether the earlier run of this release finished the product.
  bool completed(const std::string& product) const;
  // Whether the earlier run was adding to an existing installation.
  bool update_mode() const { return update_mode_; }
  // Writes the journal of a run in `update_mode` as it stands (before the first
  // product, so that a stop at any later moment is known as one); "" or why it
  // could not be written.
  std::string save(bool update_mode);
  // Notes a finished product without writing the journal (the next save does).
  void note_completed(const std::string& product);
  // Notes a finished product and writes the journal; "" or why it could not be written.
  std::string mark_completed(const std::string& product, bool update_mode);
  // Notes the product whose installer is about to run and writes the journal.
  std::string mark_started(const std::string& product, bool update_mode);
  // The product an earlier run had started last and not finished; empty when none.
  const std::string& started() const { return started_; }
  // Forgets that product (what it left is gone); the next save writes it so.
  void forget_started() { started_.clear(); }
  // Removes the journal (the installation is recorded); "" or why it could not be.
  std::string remove();

  const std::string& path() const { return path_; }

  // The journal's text and its reading, for the release given.
  struct Content {
    bool update_mode = false;
    std::vector<std::string> products;
    std::string started;  // the product whose installer ran last, unless finished
  };
  static std::string format(const std::string& version, const std::string& build, const Content& content);
  static std::optional<Content> parse(const std::string& text, const std::string& version, const std::string& build);

 private:
  const platform::Context& context_;
  std::string path_;
  std::string version_;
  std::string build_;
  std::vector<std::string> completed_;
  std::string started_;
  bool update_mode_ = false;
  bool found_ = false;
};

}  // namespace velmor
