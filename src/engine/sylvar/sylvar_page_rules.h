#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/matlab_choice.h"
#include "engine/platform/context.h"

namespace velmor {

// Which of the set-up page's three options the user took.
enum class MatlabChoice { skip, installed, other_directory };

// What the page holds when Next is clicked.
struct SylvarPageInput {
  MatlabChoice choice = MatlabChoice::skip;
  // The selected list items as (release label, MATLAB directory); Windows only.
  std::vector<std::pair<std::string, std::string>> selected;
  // The text of the directory field.
  std::string typed_dir;
};

// The question the page asks before it goes on, on Linux: whether to delete the
// user's ".matlab7rc.sh" (`script`), named by its directory (`home`).
struct StartupScriptQuestion {
  std::string home;
  std::string script;
};

// The outcome of Next. With `message_key` the page stays and shows that message
// with `args`; otherwise it stores `matlab_dir` (none: no set-up) and, on Linux,
// `matlab_script`, asks `startup_question` when there is one, and goes on.
struct SylvarPageDecision {
  std::optional<std::string> message_key;
  std::vector<std::string> args;
  std::optional<MatlabDir> matlab_dir;
  std::optional<std::string> matlab_script;
  std::optional<StartupScriptQuestion> startup_question;

  bool stays() const { return message_key.has_value(); }
};

// The decision of Next on the platform named by `platform`; files, HOME and
// permissions are read through `context`. Typed paths are normalised for the
// platform; an empty directory field names no directory and is refused with
// "matlab_dir_not_specified", which asks for one.
// - Windows: skip -> none; installed -> the selected items as label -> directory
//   (none selected: "matlab_dir_is_empty"); other directory -> the directory when
//   "bin\matlab.exe" is below it ("invalid_matlab_dir" otherwise) and its
//   "toolbox\local\classpath.txt" may be written ("matlab_dir_is_readonly" with
//   that file otherwise; a missing file cannot be written).
// - Linux: skip -> none, no script; installed -> "" and HOME's ".matlab7rc.sh";
//   other directory -> its "bin" directory and "bin/.matlab7rc.sh" when that file
//   exists ("invalid_matlab_dir" otherwise). Whenever a MATLAB was chosen and
//   HOME's ".matlab7rc.sh" exists and may be written, the page asks whether to
//   delete it.
SylvarPageDecision decide_sylvar_next(const SylvarPageInput& input, const platform::Context& context,
                                      std::string_view platform);

}  // namespace velmor
