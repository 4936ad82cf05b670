/*
 * Locates the external downloader, builds its command lines and translates its answers into
 * messages for the user. A ToolCommand grows in two parallel forms, the real arguments and the
 * text shown for them, and both must be extended together or the log would misstate what was run.
 * The proxy password travels apart from both, as an environment entry that child_environment()
 * merges into the inherited ones. The two error readers share common_error() and return none when
 * the answer is good.
 */
#include "engine/web/downloader_tool.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/files/platform_facts.h"

namespace velmor {

namespace {

constexpr const char* kInternetError =
    "There was an error connecting to the Internet. Please verify your proxy information and ensure your "
    "computer is connected to the Internet.";

bool has_value(const std::optional<std::string>& text) { return text && !text->empty(); }

// What a tool that could not be started says: its standard error stays empty,
// so the reason comes from the start itself.
std::string error_output(const platform::CapturedRun& run) { return run.started ? run.err : run.error; }

// Judges by the beginning of standard output alone, before the callers look at the exit status, so
// a failure line counts even when the tool ends with status 0.
std::optional<std::string> common_error(const platform::CapturedRun& run) {
  if (run.out.starts_with("DOWNLOAD_FAILED"))
    return run.out.find("Authentication") != std::string::npos ? "Proxy authentication failed." : kInternetError;
  if (run.out.starts_with("DOWNLOAD_ABORT")) return "Connection aborted.";
  return std::nullopt;
}

}  // namespace

std::string find_lumetra_dl(const std::string& platform, const std::string& exe_dir,
                            const std::function<bool(const std::string&)>& is_file, const LogFunction& log) {
  const std::string path = join_path(platform, exe_dir, "lumetra_dl" + std::string(exe_suffix(platform)));
  if (is_file(path)) return path;
  const std::string script = path + LUMETRA_DL_SCRIPT_SUFFIX;
  if (is_file(script)) return script;
  throw InstallationError("could not find 'lumetra_dl' executable", log);
}

ToolCommand& ToolCommand::add(std::string_view option, std::string_view value, bool quoted) {
  args.emplace_back(option);
  args.emplace_back(value);
  // Quotes go only into the shown text; in `args` the value stays bare, because each entry is
  // already one argument.
  text += fmt::format(" {} {}", option, quoted ? fmt::format("\"{}\"", value) : std::string(value));
  return *this;
}

ToolCommand& ToolCommand::append(const ToolCommand& more) {
  args.insert(args.end(), more.args.begin(), more.args.end());
  environment.insert(environment.end(), more.environment.begin(), more.environment.end());
  text += more.text;
  return *this;
}

std::optional<std::vector<std::string>> ToolCommand::child_environment(const std::vector<std::string>& inherited) const {
  if (environment.empty()) return std::nullopt;
  // The name is everything before the first '='; an entry without one counts as a name in full.
  // Names are compared with case respected.
  auto name_of = [](const std::string& entry) { return std::string_view(entry).substr(0, entry.find('=')); };
  std::vector<std::string> result;
  for (const std::string& entry : inherited) {
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const std::string& added) { return name_of(added) == name_of(entry); });
    // Replaced entries are dropped rather than overwritten, so the child never sees an inherited
    // value beside the added one for the same name.
    if (!replaced) result.push_back(entry);
  }
  result.insert(result.end(), environment.begin(), environment.end());
  return result;
}

bool is_valid_proxy_port(std::string_view port) {
  if (port.empty()) return false;
  long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after every digit so that a very long number cannot overflow: "99999999999" is
    // refused at its fifth digit, when the value is 99999. Leading zeros keep the value at 0 and
    // pass, so "0080" is 80, while "000" fails the final test.
    if (value > 65535) return false;
  }
  return value >= 1;
}

ToolCommand get_custom_proxy_setting(const Options& options) {
  ToolCommand command;
  if (!options.proxyhost) return command;
  const std::string& host = *options.proxyhost;
  command.add("--proxyhost", host.starts_with("http://") ? host : "http://" + host);
  if (has_value(options.proxyuser) && has_value(options.proxypass)) {
    command.add("--proxyuser", *options.proxyuser);
    command.environment.push_back(std::string(LUMETRA_DL_PASSWORD_VARIABLE) + "=" + *options.proxypass);
    // Written by hand instead of through add(), which would also put the option into `args`.
    command.text += " --proxypass ****";
  }
  return command;
}

ToolCommand query_command(const std::string& url) { return ToolCommand().add("--query", url, true); }

std::optional<std::string> connection_test_error(const platform::CapturedRun& run, const std::string& shown_command) {
  if (auto error = common_error(run)) return error;
  // A tool that never started is tested separately, since its exit status alone need not show
  // that.
  if (!run.started || run.exit_code != 0)
    return fmt::format("Error running downloader\n{} returned status code {}\nOUTPUT:\n{}", shown_command,
                       run.exit_code, error_output(run));
  return std::nullopt;
}

std::optional<std::string> catalogue_fetch_error(const platform::CapturedRun& run, const std::string& shown_command) {
  // common_error() does not know this line, so it is tested here; otherwise the user would get
  // only the general status message, or no error at all if the tool ended with status 0.
  if (run.out.starts_with("DOWNLOAD_HTTPS_UNSUPPORTED")) return "Attempt to download using HTTPS connection is unsupported.";
  if (auto error = common_error(run)) return error;
  if (!run.started || run.exit_code != 0)
    return fmt::format("Error running downloader.\n{} returned status code {}\nOUTPUT:\n{}", shown_command,
                       run.exit_code, error_output(run));
  return std::nullopt;
}

}  // namespace velmor
