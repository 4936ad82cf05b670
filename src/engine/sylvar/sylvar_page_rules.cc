/*
 * Works out what a click on Next of the MATLAB page leads to and hands it back as a value; no file
 * or option is changed here. The Windows and the Linux rules both check the input step by step and
 * leave through stay at the first problem, so one message is shown at a time. Only the Linux rules
 * fill in a start-up script and may add the question about the one in the home directory.
 */
#include "engine/sylvar/sylvar_page_rules.h"

#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/permissions.h"
#include "engine/sylvar/matlab_search.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

SylvarPageDecision stay(std::string key, std::vector<std::string> args) {
  SylvarPageDecision decision;
  decision.message_key = std::move(key);
  decision.args = std::move(args);
  return decision;
}

// Existence is tested first, so a missing file is answered like a read-only one and its
// permissions are not looked at.
bool may_write(const platform::Context& context, const std::string& path) {
  return context.files->exists(path) && platform::is_writable(context.files->host_path(path));
}

SylvarPageDecision windows_next(const SylvarPageInput& input, const platform::Context& context) {
  constexpr std::string_view windows = "windows";
  SylvarPageDecision decision;
  switch (input.choice) {
    case MatlabChoice::skip:
      return decision;
    case MatlabChoice::installed: {
      if (input.selected.empty()) return stay("matlab_dir_is_empty", {});
      MatlabInstallations chosen;
      // A release label that occurs twice keeps the directory of its last entry.
      for (const auto& [label, dir] : input.selected) chosen[label] = normalize_path(dir, windows);
      decision.matlab_dir = std::move(chosen);
      return decision;
    }
    case MatlabChoice::other_directory: {
      if (trim(input.typed_dir).empty()) return stay("matlab_dir_not_specified", {});
      const std::string dir = normalize_path(input.typed_dir, windows);
      if (!check_matlab_path(*context.files, windows, dir)) return stay("invalid_matlab_dir", {dir});
      const std::string local = join_path(windows, join_path(windows, dir, "toolbox"), "local");
      const std::string classpath = join_path(windows, local, "classpath.txt");
      if (!may_write(context, classpath)) return stay("matlab_dir_is_readonly", {classpath});
      decision.matlab_dir = dir;
      return decision;
    }
  }
  return decision;
}

SylvarPageDecision linux_next(const SylvarPageInput& input, const platform::Context& context,
                              std::string_view platform) {
  SylvarPageDecision decision;
  const std::optional<std::string> home_script = home_matlab_script_path(context, platform);
  switch (input.choice) {
    case MatlabChoice::skip:
      return decision;
    case MatlabChoice::installed:
      // An empty text differs from no value: the set-up run turns it into the bare command name
      // matlab, while no value means no set-up.
      decision.matlab_dir = std::string();
      decision.matlab_script = home_script;
      break;
    case MatlabChoice::other_directory: {
      if (trim(input.typed_dir).empty()) return stay("matlab_dir_not_specified", {});
      const std::string dir = normalize_path(input.typed_dir, platform);
      const std::string bin = join_path(platform, dir, "bin");
      const std::string script = join_path(platform, bin, MATLAB_RC_SCRIPT);
      if (!context.files->exists(script)) return stay("invalid_matlab_dir", {dir});
      // The bin directory is stored instead of the typed one: for /opt/matlab the set-up run
      // appends matlab to /opt/matlab/bin.
      decision.matlab_dir = bin;
      decision.matlab_script = script;
      break;
    }
  }
  // Both choices that name a MATLAB arrive here; skip and the refusals have already returned.
  if (home_script && may_write(context, *home_script))
    decision.startup_question = StartupScriptQuestion{*context.environment("HOME"), *home_script};
  return decision;
}

}  // namespace

SylvarPageDecision decide_sylvar_next(const SylvarPageInput& input, const platform::Context& context,
                                      std::string_view platform) {
  return is_windows(platform) ? windows_next(input, context) : linux_next(input, context, platform);
}

}  // namespace velmor
