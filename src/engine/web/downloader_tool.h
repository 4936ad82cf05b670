#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/installation_error.h"
#include "engine/core/options.h"
#include "engine/platform/run_capture.h"

namespace velmor {

// The external downloader tool "lumetra_dl" shipped beside the executable: how
// it is found, how its command lines are built, and what its answers mean.

// The suffix of the tool's script form, tried when the executable is absent.
inline constexpr const char* LUMETRA_DL_SCRIPT_SUFFIX = ".sh";

// Path of the tool: "lumetra_dl" in `exe_dir` (".exe" appended on Windows), else
// its script form. `is_file` answers for a path in the platform's form. Neither
// there: InstallationError "could not find 'lumetra_dl' executable", created with
// `log`.
std::string find_lumetra_dl(const std::string& platform, const std::string& exe_dir,
                            const std::function<bool(const std::string&)>& is_file, const LogFunction& log);

// The environment variable through which the installer hands the proxy password
// to the tool: an argument would be readable by every user in /proc/<pid>/cmdline,
// the environment only by the tool's owner.
inline constexpr const char* LUMETRA_DL_PASSWORD_VARIABLE = "LUMETRA_DL_PROXYPASS";

// One command of the tool: the arguments it is started with, each one argument
// whatever it holds, the variables added to its environment, and the line the
// installer shows for it, in which URLs and directories stand in double quotes and
// the proxy password is "****".
struct ToolCommand {
  std::vector<std::string> args;
  std::vector<std::string> environment;  // "NAME=value" entries added to the installer's own
  std::string text;  // begins with a blank: " --query \"URL\" --proxyhost http://p:8080"

  // The environment the tool is started with: the installer's own `inherited`
  // entries, with those of `environment` replacing any of the same name. None when
  // the command adds nothing, so the tool simply inherits.
  std::optional<std::vector<std::string>> child_environment(const std::vector<std::string>& inherited) const;

  // Appends an option with its value; `quoted` puts the shown value in double quotes.
  ToolCommand& add(std::string_view option, std::string_view value, bool quoted = false);
  ToolCommand& append(const ToolCommand& more);
};

// Whether `port`, as the user typed it, names a proxy port: digits only, from 1
// to 65535 (leading zeros allowed). An empty port is not one; the callers that
// default it to 80 do so before asking.
bool is_valid_proxy_port(std::string_view port);

// The proxy arguments: none without `proxyhost`; otherwise --proxyhost with
// "http://" put in front unless the host already begins with it, and --proxyuser
// and the password only when a user and a password are both given. The password
// goes into the tool's environment (LUMETRA_DL_PASSWORD_VARIABLE), never into its
// arguments; the shown line still says " --proxypass ****". The proxy type is not
// passed on.
ToolCommand get_custom_proxy_setting(const Options& options);

// The query form: --query with the URL.
ToolCommand query_command(const std::string& url);

// The connection test's reading of a query's answer: none when the server was
// reached, else the reason: "Proxy authentication failed.", "There was an error
// connecting to the Internet. ...", "Connection aborted.", or, for a non-zero exit
// status, "Error running downloader\n<command> returned status code <n>\nOUTPUT:\n"
// and the tool's standard error.
std::optional<std::string> connection_test_error(const platform::CapturedRun& run, const std::string& shown_command);

// The catalogue fetch's reading, the same with "Attempt to download using HTTPS
// connection is unsupported." first and "Error running downloader." (with a full
// stop) for a non-zero exit status.
std::optional<std::string> catalogue_fetch_error(const platform::CapturedRun& run, const std::string& shown_command);

}  // namespace velmor
