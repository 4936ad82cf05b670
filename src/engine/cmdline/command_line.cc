/*
 * Turns command-line arguments and environment variables into Options, and builds the help and
 * usage texts. One table holds the names, argument, help and effect of the options, and the
 * parser, the abbreviation handling and the help all read it. Parsing applies the environment
 * defaults first, then writes out certain abbreviations, then lets getopt_long walk the arguments
 * while the matching table entries change the Options; this order lets the command line override
 * the environment. Table positions double as getopt codes. getopt's state is global to the
 * process, so parsing holds a mutex.
 */
#include "engine/cmdline/command_line.h"

#include "engine/platform/terminal.h"

#include <getopt.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <mutex>
#include <sstream>

#include "engine/core/message_catalogue.h"
#include "engine/util/text_wrap.h"
#include "engine/web/downloader_tool.h"

namespace velmor {

namespace {

enum class Takes { nothing, value };

// One row of the option table. `long_names` must not be empty, because messages use its first name
// for the option; `short_names` may be. `apply` receives empty text when the option takes no
// value.
struct OptionDecl {
  std::vector<char> short_names;
  std::vector<std::string> long_names;  // without the leading "--"
  Takes takes;
  std::string metavar;
  std::function<std::string(const CommandLineContext&)> help;  // empty for hidden options
  std::function<void(Options&, const std::string&)> apply;
  // The reason a value cannot be taken, checked before `apply`; none: any value.
  std::function<std::optional<std::string>(const std::string&)> reject = nullptr;
};

// Gives fixed help the same callable form as help that depends on the platform or the device
// families. The closure owns its string, so the text lives as long as the table entry.
std::function<std::string(const CommandLineContext&)> text(std::string s) {
  return [s = std::move(s)](const CommandLineContext&) { return s; };
}

std::string with_installer_name(const std::string& format) {
  return format_message_text(format, {std::string(INSTALLER_NAME)});
}

// The separator goes between items only: one item comes out bare and an empty list gives empty
// text.
std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// Every option, in the order it is declared and listed in the help.
const std::vector<OptionDecl>& option_table() {
  // Built on first use and then kept, so references and pointers to its entries stay valid between
  // calls. An entry's position becomes its getopt code: `install` at position 0 gets 1000,
  // `target` at position 7 gets 1007.
  static const std::vector<OptionDecl> table = {
      {{'i'}, {"install"}, Takes::value, "INSTALL",
       text("Specify which Velmor Tavrel Suite products to install. Multiple instances of this "
            "argument are allowed. Use --all to install all products. Legal values include:\n "
            "'lumetra' for Lumetra;\n 'devices' for Device Support;\n 'sylvar' for Sylvar;\n "
            "'travik_ve' for Travik-Velmor Edition;\n 'travik_vse' for Travik-Velmor Starter "
            "Edition;\n Example: --install=lumetra --install=sylvar"),
       [](Options& o, const std::string& v) { o.install.push_back(v); }},
      {{}, {"families"}, Takes::value, "FAMILIES",
       [](const CommandLineContext& c) {
         return "Specify which devices families to install. Multiple value are allowed by using "
                "comma separator. Example: --families=\"family1, family2\". Legal values "
                "include: " + join(c.families, ", ");
       },
       [](Options& o, const std::string& v) { o.families = v; }},
      {{'a'}, {"all"}, Takes::nothing, "",
       text("Installs Velmor Tavrel Suite; see --install for list of software installed."),
       [](Options& o, const std::string&) { o.install_all = true; }},
      {{'f'}, {"full"}, Takes::nothing, "",
       text("Installs Lumetra Subscription Edition, Plexium (R) IP Library, and supported device "
            "family files."),
       [](Options& o, const std::string&) { o.install_full = true; }},
      {{'w'}, {"web"}, Takes::nothing, "",
       text("Installs Lumetra Web Edition Edition, Plexium (R) IP Library, and supported device "
            "family files."),
       [](Options& o, const std::string&) { o.install_full = false; }},
      {{'n'}, {"net"}, Takes::nothing, "",
       text("Perform a network based installation over the Internet (default if --source not "
            "specified)"),
       [](Options& o, const std::string&) { o.local_install = false; }},
      {{'s'}, {"source"}, Takes::value, "INSTALLER_DIR",
       [](const CommandLineContext& c) {
         return std::string("Specify the source directory for the installation files.  Example: "
                            "--source=") +
                (c.platform == "windows" ? "d:\\downloads" : "/tmp/downloads");
       },
       [](Options& o, const std::string& v) { o.installer_dir = v; }},
      {{'t'}, {"target"}, Takes::value, "TARGET_DIR",
       [](const CommandLineContext& c) {
         return std::string("Specify the target or destination directory for the installed "
                            "software. Example: --target=") +
                (c.platform == "windows" ? "c:\\velmor" : "/usr/local/velmor");
       },
       [](Options& o, const std::string& v) { o.target_dir = v; }},
      {{}, {"temp"}, Takes::value, "TEMP_DIR",
       text("Specify temporary directory to store downloaded files. Default is to use TMP "
            "environment variable."),
       [](Options& o, const std::string& v) { o.temp_dir = v; }},
      {{}, {"exclude_lumetra_64bit"}, Takes::nothing, "",
       text("Exclude the Lumetra Software (64-bit) installation."),
       [](Options& o, const std::string&) { o.exclude_lumetra_64bit = true; }},
      {{}, {"proxyhost"}, Takes::value, "PROXYHOST",
       text("Specify use of HTTP proxy in format HOST:PORT. If the port number is not specified, "
            "it is assumed at port 80."),
       [](Options& o, const std::string& v) { o.proxyhost = v; }},
      {{}, {"proxy-digest"}, Takes::nothing, "",
       text("Use HTTP digest authentication with provided --username when connecting through "
            "specified proxy."),
       [](Options& o, const std::string&) { o.proxy_type_digest = true; }},
      {{}, {"proxy-basic"}, Takes::nothing, "",
       text("Use HTTP basic authentication with provided --username when connecting through "
            "specified proxy."),
       [](Options& o, const std::string&) { o.proxy_type_basic = true; }},
      {{}, {"proxy-ntlm"}, Takes::nothing, "",
       text("Use NTLM authentication with provided --username when connecting through specified "
            "proxy."),
       [](Options& o, const std::string&) { o.proxy_type_ntlm = true; }},
      {{}, {"username"}, Takes::value, "PROXYUSER",
       text("Specify username for authentication through specified proxy server."),
       [](Options& o, const std::string& v) { o.proxyuser = v; }},
      {{}, {"password"}, Takes::value, "PROXYPASS",
       text("Specify password with provided --username for authenticating through specified "
            "proxy server."),
       [](Options& o, const std::string& v) { o.proxypass = v; }},
      {{}, {"program_folder"}, Takes::value, "PROGRAM_FOLDER",
       text("Specify program folder name for a start menu shortcut."),
       [](Options& o, const std::string& v) { o.program_folder = v; }},
      {{}, {"remove_temp"}, Takes::nothing, "",
       text("Remove saved installation files after completion."),
       [](Options& o, const std::string&) { o.remove_temp = true; }},
      {{}, {"no_space_check"}, Takes::nothing, "", text("Skip disk space check."),
       [](Options& o, const std::string&) { o.no_space_check = true; }},
      {{}, {"gui"}, Takes::nothing, "",
       text(with_installer_name(
           "Launch %s in the GUI mode. Requires a valid X display on Linux operating systems. "
           "This option is required when using --update.")),
       [](Options& o, const std::string&) { o.gui = true; }},
      {{}, {"download_only"}, Takes::nothing, "",
       text("Download product installer only and install later."),
       [](Options& o, const std::string&) { o.download_only = true; }},
      {{}, {"uninstall"}, Takes::value, "UNINSTALL",
       text("Uninstall an existing installation. Specify the products to uninstall(Example: "
            "'--uninstall=lumetra'). Uninstall all if not specify any product(Example: "
            "'--uninstall=')."),
       [](Options& o, const std::string& v) {
         // The list is created by the first --uninstall, which keeps "not asked for" apart from
         // "asked for without a product". `--uninstall=` stores one empty string, not an empty
         // list; repeated options add up in the order given.
         if (!o.uninstall) o.uninstall.emplace();
         o.uninstall->push_back(v);
       }},
      {{}, {"update"}, Takes::nothing, "",
       text("Update features of an existing installation. This option must be driven using the "
            "GUI, and requires --gui"),
       [](Options& o, const std::string&) { o.update_mode = true; }},
      {{}, {"allow_installer_feedback"}, Takes::nothing, "",
       text(with_installer_name(
           "Allows the %s to report installation statistics to improve quality.")),
       [](Options& o, const std::string&) { o.allow_feedback = true; }},
      {{}, {"force", "auto"}, Takes::nothing, "",
       text("Assumes a response of Yes on all interactive installation questions to automate "
            "installation sequence."),
       [](Options& o, const std::string&) { o.force = true; }},
      {{}, {"inspect"}, Takes::nothing, "",
       text("Inspects installation to assist in trouble-shooting installation files. Writes debug "
            "data to target install directory specified by --target."),
       [](Options& o, const std::string&) { o.inspect = true; }},
      {{}, {"check"}, Takes::nothing, "",
       text("Check that the installation can run without downloading or installing anything: "
            "options, catalogue, connection, products and families, installation files, existing "
            "installation, target path, directories and disk space. Prints one line per check "
            "(PASS, FAIL with the fix, or SKIP) and exits with status 0 when every check passes, "
            "1 otherwise."),
       [](Options& o, const std::string&) { o.check = true; }},
      {{}, {"status-fd"}, Takes::value, "STATUS_FD",
       text("Write machine-readable progress to the open file descriptor STATUS_FD: one JSON "
            "object per line for every event of the run, ending with a summary object."),
       [](Options& o, const std::string& v) { o.status_fd = parse_status_fd(v); },
       [](const std::string& v) -> std::optional<std::string> {
         // Runs before `apply`, so text such as "3x" ends the parse with this message and leaves
         // `status_fd` as it was.
         if (parse_status_fd(v)) return std::nullopt;
         return "option --status-fd: invalid file descriptor '" + v + "': a number from 0 to " +
                std::to_string(std::numeric_limits<int>::max()) + " is expected";
       }},
      {{}, {"jobs"}, Takes::value, "N",
       text("Download up to N files at once (1 to 16; without it 1: one file after the other, "
            "then the installers). With more than one, each product is installed, in the usual "
            "order, as soon as its files and those of the products before it are downloaded and "
            "verified, while the other files download."),
       [](Options& o, const std::string& v) { o.jobs = parse_jobs(v).value_or(1); },
       [](const std::string& v) -> std::optional<std::string> {
         // The same parser decides here and in `apply`, so the fallback of 1 there is not reached
         // from the command line: "0" is refused here instead of quietly becoming 1.
         if (parse_jobs(v)) return std::nullopt;
         return "option --jobs: invalid number of downloads at once '" + v + "': a number from 1 to " +
                std::to_string(MAX_JOBS) + " is expected";
       }},
      // Hidden options: not listed in the help.
      {{}, {"skip_setup"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.skip_setup = true; }},
      {{}, {"skip_lureg"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.skip_lureg = true; }},
      {{}, {"dvd"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.dvd = true; }},
      {{}, {"standalone"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.standalone = true; }},
      {{}, {"debug"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.debug = true; }},
      {{}, {"no-progress-bar"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.no_progress_bar = true; }},
      {{}, {"no-nsis-progress"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.no_nsis_progress = true; }},
      {{}, {"curl"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.use_curl = true; }},
      {{}, {"test"}, Takes::value, "TEST_CONF", nullptr,
       [](Options& o, const std::string& v) { o.test_conf = v; }},
      {{}, {"mock"}, Takes::nothing, "", nullptr,
       [](Options& o, const std::string&) { o.mock_install = true; }},
  };
  return table;
}

// Codes getopt_long returns for our own options.
constexpr int DECL_BASE = 1000;
// Serves both -h and --help. As a character code it lies below DECL_BASE and cannot be taken for a
// table entry.
constexpr int HELP_CODE = 'h';
// Must stay above every table code. The codes run from DECL_BASE upwards, so this value leaves
// room for 1000 entries before the two would collide.
constexpr int VERSION_CODE = 2000;

// Assigns most fields outright, replacing whatever `options` held before, even if the variable is
// unset. The proxy password is the exception: an unset or empty variable leaves the field alone.
void apply_environment_defaults(Options& o, const Environment& env) {
  o.temp_dir = env("TMP");
  o.no_space_check = environment_switch(env, "VINST_NO_SPACE_CHECK");
  o.no_progress_bar = environment_switch(env, "VINST_NO_PBAR");
  o.no_nsis_progress = environment_switch(env, "VINST_NO_NSISLOG");
  o.use_curl = environment_switch(env, "VINST_USE_CURL");
  o.test_conf = env("VINST_TEST");
  o.mock_install = environment_switch(env, "VINST_MOCK");
  // Unattended runs (configuration management, scripts) hand the proxy password over
  // in the environment, by the name the downloader tool reads, so that it never
  // stands on a command line; --password still takes precedence.
  if (auto password = env(LUMETRA_DL_PASSWORD_VARIABLE); password && !password->empty()) o.proxypass = password;
}

// --version and --help are not in the table, so they are added by hand; without them,
// abbreviations such as "--ver" would find no match here.
std::vector<std::string> all_long_names() {
  std::vector<std::string> names = {"version", "help"};
  for (const auto& decl : option_table())
    for (const auto& n : decl.long_names) names.push_back(n);
  return names;
}

// The reason for a long option getopt_long could not take: unknown or ambiguous.
std::string unknown_long_option_reason(const std::string& arg) {
  // Drops the leading dashes and any "=value". In "--in=x" the sign is at index 4, so 4 - 2 = 2
  // characters are kept: "in".
  std::string typed = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos
                                                                        : arg.find('=') - 2);
  std::vector<std::string> matches;
  for (const auto& name : all_long_names())
    if (name.compare(0, typed.size(), typed) == 0) matches.push_back("--" + name);
  // For "--in" the matches are install and inspect, in table order, giving "ambiguous option: --in
  // (--install, --inspect?)".
  if (matches.size() > 1)
    return "ambiguous option: --" + typed + " (" + join(matches, ", ") + "?)";
  return "no such option: --" + typed;
}

// Follows the style the user typed but writes the name out: "--targ" is reported as "--target",
// while "-t" stays "-t". An option without a short name gets its long one.
std::string option_name_used(const OptionDecl& decl, const std::string& arg) {
  if (arg.rfind("--", 0) == 0 || decl.short_names.empty()) return "--" + decl.long_names.front();
  return std::string("-") + decl.short_names.front();
}

// Options added after the first release for unattended fleets. An abbreviation
// that fits one of the older options as well as one of these keeps meaning the
// older option ("--c" stays --curl, "--st" stays --standalone), so that no command
// line that worked before changes its meaning.
const std::vector<std::string>& later_long_names() {
  // The names are compared as whole strings with those in the table, so they must be spelt exactly
  // as there, without dashes.
  static const std::vector<std::string> names = {"check", "status-fd", "jobs"};
  return names;
}

// Whether the long option `name` (written in full) takes a value.
bool long_option_takes_value(const std::string& name) {
  // --version and --help are not found in the table and fall through to false, which fits, as
  // neither takes a value.
  for (const auto& decl : option_table())
    for (const auto& n : decl.long_names)
      if (n == name) return decl.takes == Takes::value;
  return false;
}

// Writes out the abbreviated long options that only the later options make
// ambiguous, in the option positions of `args` (the program name first); values
// of options and everything after "--" stay as they are.
void prefer_older_options(std::vector<std::string>& args) {
  const auto& later = later_long_names();
  // Starts after the program name and steps through the arguments the way getopt_long will divide
  // them later. The two must agree on which arguments are values, or a value that looks like an
  // option would be rewritten.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& arg = args[i];
    if (arg == "--") return;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      const std::string typed = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      // A full name wins over longer names that begin with it: "--all" is exact although
      // "allow_installer_feedback" starts the same way, so it is neither ambiguous nor rewritten.
      std::vector<std::string> exact, older, newer;
      for (const auto& name : all_long_names()) {
        if (name == typed) exact.push_back(name);
        else if (name.compare(0, typed.size(), typed) == 0)
          (std::find(later.begin(), later.end(), name) != later.end() ? newer : older).push_back(name);
      }
      std::string resolved;
      if (!exact.empty()) {
        resolved = exact.front();
      } else if (older.size() == 1) {
        resolved = older.front();
        // "--c" fits the older curl and the later check, so it becomes "--curl", with any "=value"
        // carried over. When several older names fit, as for "--s", nothing is resolved and
        // getopt_long reports the ambiguity. Without a later match the abbreviation is already
        // unique and stays as typed.
        if (!newer.empty()) arg = "--" + resolved + (eq == std::string::npos ? std::string() : arg.substr(eq));
      } else if (older.empty() && newer.size() == 1) {
        // getopt_long can resolve such an abbreviation by itself, "--j" for instance. The name is
        // noted only so that the step below knows whether a value follows.
        resolved = newer.front();
      }
      // Without "=", the value is the next argument, which must be passed over: in "--target --c"
      // the "--c" is a directory name and has to stay unchanged.
      if (eq == std::string::npos && !resolved.empty() && long_option_takes_value(resolved)) ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A cluster of short options: the first one that takes a value takes the rest
      // of the cluster, or the next argument when the cluster ends with it.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        // Letters without an entry, including the built-in h, give null and count as taking no
        // value, so the scan moves on to the next letter.
        const auto* decl = [&]() -> const OptionDecl* {
          for (const auto& d : option_table())
            if (std::find(d.short_names.begin(), d.short_names.end(), arg[k]) != d.short_names.end()) return &d;
          return nullptr;
        }();
        if (decl != nullptr && decl->takes == Takes::value) {
          // In "-ai lumetra" the i ends the cluster, so the next argument is its value and is
          // skipped. In "-ilumetra" the value is the rest of the same argument, so nothing more is
          // skipped; the scan stops either way, as the remaining letters are not options.
          if (k + 1 == arg.size()) ++i;
          break;
        }
      }
    }
  }
}

// The long name of the flag (an option that takes no value) that getopt_long reports
// by `code`; none for the code of an option that takes a value or of no option.
// --version's code lies above DECL_BASE too, so the built-in codes are named before
// the table is indexed.
std::optional<std::string> long_flag_name(int code) {
  if (code == HELP_CODE) return "--help";
  if (code == VERSION_CODE) return "--version";
  const auto& table = option_table();
  // For a short option the code is its letter, 115 for "s" for instance. That lies below DECL_BASE
  // and gives none, which sends the caller on to its handling of single letters.
  if (code < DECL_BASE || code - DECL_BASE >= static_cast<int>(table.size())) return std::nullopt;
  const OptionDecl& decl = table[code - DECL_BASE];
  // This lets the caller tell a flag that was given a value from an option that lacks one.
  if (decl.takes != Takes::nothing) return std::nullopt;
  return "--" + decl.long_names.front();
}

std::mutex getopt_mutex;  // getopt_long keeps its state in globals

}  // namespace

std::optional<int> parse_status_fd(std::string_view text) {
  // Ten digits are enough for 2147483647, and no ten-digit number can overflow a long long, so the
  // range needs testing only once, after the loop. Signs and spaces are refused as non-digits;
  // leading zeros are accepted, so "007" gives 7.
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> parse_jobs(std::string_view text) {
  // The length limit refuses "100" before any arithmetic. "4" and "04" both give 4, while "0"
  // passes the digit test and fails the range test.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > MAX_JOBS) return std::nullopt;
  return value;
}

// help_text and usage_error_text cut off the leading "usage: " and replace "%prog", so both must
// stay in this wording. Without "%prog" their call to replace would throw std::out_of_range.
std::string usage_text(const CommandLineContext& context) {
  return "usage: %prog [options]\nVelmor Software Installer command-line " + context.version_text;
}

// `args` must not contain the program name. Options take effect one by one, so after an error,
// help or version result `options` already holds the environment defaults and everything given
// earlier on the line. Where two options write the same field, as --full and --web do, the last
// one wins.
ParseResult parse_command_line(const std::vector<std::string>& args, Options& options,
                               const platform::Context& context) {
  apply_environment_defaults(options, context.environment);
  const auto& table = option_table();

  std::vector<option> longopts;
  // With a null flag pointer getopt_long returns the fourth member as its result instead of
  // storing it in a variable.
  longopts.push_back({"version", no_argument, nullptr, VERSION_CODE});
  longopts.push_back({"help", no_argument, nullptr, HELP_CODE});
  // "-" returns non-options in place (they are ignored) and keeps the argument order
  // whatever POSIXLY_CORRECT says; ":" reports a missing value apart from other errors.
  std::string shortopts = "-:h";
  for (size_t i = 0; i < table.size(); ++i) {
    int has_arg = table[i].takes == Takes::value ? required_argument : no_argument;
    // Aliases share one code, so --force and --auto reach the same `apply`. getopt_long keeps no
    // copy of the names; the pointers lead into the static table and so outlive the loop.
    for (const auto& name : table[i].long_names)
      longopts.push_back({name.c_str(), has_arg, nullptr, DECL_BASE + static_cast<int>(i)});
    for (char c : table[i].short_names) {
      // A colon marks a letter that takes a value. The present table produces "-:hi:afwns:t:".
      shortopts += c;
      if (table[i].takes == Takes::value) shortopts += ':';
    }
  }
  // getopt_long is given no count, so this zeroed entry is what ends the list.
  longopts.push_back({nullptr, 0, nullptr, 0});

  // A copy is needed because getopt_long wants writable pointers and abbreviations are rewritten
  // in place. The first element stands in for the program name, which getopt_long skips.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("velmor_installer");
  storage.insert(storage.end(), args.begin(), args.end());
  prefer_older_options(storage);
  std::vector<char*> argv;
  // Pointers are taken only once the strings are final. Writing out an abbreviation can move a
  // string's buffer, which would leave an earlier pointer dangling. The closing null is not
  // counted in argc.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  // Short options come back as their own letter, not as a table code, so their entry has to be
  // searched for.
  auto decl_for_short = [&](int c) -> const OptionDecl* {
    for (const auto& d : table)
      for (char s : d.short_names)
        if (s == c) return &d;
    return nullptr;
  };

  // Held until the function returns, because optind, optopt and optarg are read throughout the
  // loop and a parse on another thread would overwrite them.
  std::lock_guard lock(getopt_mutex);
  optind = 0;  // full re-initialisation of getopt's state
  // Stops getopt_long from printing messages of its own; errors go back to the caller as text.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv.data(), shortopts.c_str(), longopts.data(), nullptr)) != -1) {
    // optind is the next argument to be read, so the one just finished stands before it. Only the
    // error branches use this text.
    const std::string current = optind > 0 && optind <= argc ? storage[optind - 1] : "";
    if (c == 1) continue;  // not an option: ignored
    // Ends the parse at once, so the order on the line matters: "--help --bogus" shows the help,
    // "--bogus --help" reports the error.
    if (c == HELP_CODE) return {ParseStatus::help, ""};
    if (c == VERSION_CODE) return {ParseStatus::version, ""};
    if (c == ':') {
      // glibc answers a flag given a value ("--gui=yes") with '?', the BSD-derived
      // getopt_long of mingw-w64 with ':' as for a missing value: both get the same error.
      if (const std::optional<std::string> flag = long_flag_name(optopt))
        return {ParseStatus::error, *flag + " option does not take a value"};
      // optopt is a table code for a long option and a letter for a short one: a closing
      // "--target" gives 1007 and is looked up by index, a closing "-t" gives the letter and is
      // searched for.
      const OptionDecl* decl = optopt >= DECL_BASE && optopt - DECL_BASE < static_cast<int>(table.size())
                                   ? &table[optopt - DECL_BASE]
                                   : decl_for_short(optopt);
      std::string name = decl ? option_name_used(*decl, current) : std::string("-") + char(optopt);
      return {ParseStatus::error, name + " option requires 1 argument"};
    }
    if (c == '?') {
      // Three cases are told apart by optopt: a flag's code for "--gui=yes", the letter for an
      // unknown short option, and zero for a long option that is unknown or ambiguous. The flag
      // test must come first, since a code of 1000 or more would otherwise be cut down to a
      // meaningless character.
      if (const std::optional<std::string> flag = long_flag_name(optopt))
        return {ParseStatus::error, *flag + " option does not take a value"};
      if (optopt != 0) return {ParseStatus::error, std::string("no such option: -") + char(optopt)};
      return {ParseStatus::error, unknown_long_option_reason(current)};
    }
    // The index is valid because --version was handled above; its code would otherwise give index
    // 1000, past the end of the table.
    const OptionDecl* decl = c >= DECL_BASE ? &table[c - DECL_BASE] : decl_for_short(c);
    if (decl == nullptr) return {ParseStatus::error, "unexpected option code"};
    // optarg is null for flags, and a std::string must not be built from a null pointer.
    const std::string value = optarg ? std::string(optarg) : std::string();
    if (decl->reject) {
      if (std::optional<std::string> reason = decl->reject(value)) return {ParseStatus::error, *reason};
    }
    decl->apply(options, value);
  }
  return {ParseStatus::ok, ""};
}

// Lays out two columns, the option forms on the left and the wrapped help on the right, in table
// order after the two built-in options.
std::string help_text(const CommandLineContext& context, int width) {
  constexpr size_t indent = 2;
  constexpr size_t max_help_position = 24;

  struct Entry {
    std::string forms;
    std::string help;
  };
  std::vector<Entry> entries = {
      {"--version", "show program's version number and exit"},
      {"-h, --help", "show this help message and exit"},
  };
  for (const auto& decl : option_table()) {
    // Hidden options have no help function; calling an empty std::function would throw
    // std::bad_function_call.
    if (!decl.help) continue;
    std::vector<std::string> forms;
    // Short forms show the value after a space and long forms after "=", as in "-i INSTALL,
    // --install=INSTALL"; a flag gives just "-a, --all".
    for (char s : decl.short_names)
      forms.push_back(std::string("-") + s + (decl.takes == Takes::value ? " " + decl.metavar : ""));
    for (const auto& l : decl.long_names)
      forms.push_back("--" + l + (decl.takes == Takes::value ? "=" + decl.metavar : ""));
    entries.push_back({join(forms, ", "), decl.help(context)});
  }

  size_t longest = 0;
  for (const auto& e : entries) longest = std::max(longest, e.forms.size());
  // The left column is as wide as the longest forms plus indent and gap, but at most 24. The form
  // of --source alone is 40 characters, so the limit applies.
  const size_t help_position = std::min(longest + indent + 2, max_help_position);
  // A width of 78 leaves 78 - 24 = 54 characters for the help. A width of 30 would leave 6 and is
  // raised to 11. The inner minimum keeps the unsigned subtraction from wrapping for small widths:
  // 10 gives 10 - 10 = 0, then 11.
  const size_t help_width =
      std::max<size_t>(11, static_cast<size_t>(std::max(width, 0)) - std::min<size_t>(help_position, width));

  std::string program = context.program_name;
  std::string usage = usage_text(context);
  usage = usage.substr(std::string("usage: ").size());
  usage.replace(usage.find("%prog"), 5, program);

  std::ostringstream out;
  out << "Usage: " << usage << "\n\nOptions:\n";
  for (const auto& e : entries) {
    std::string lead(indent, ' ');
    lead += e.forms;
    auto lines = wrap_text(e.help, help_width);
    // Two spaces must remain between the columns. "  -a, --all" has 11 characters and shares its
    // line with the help; "  --exclude_lumetra_64bit" has 25 and takes a line of its own, with the
    // help starting below it.
    if (lead.size() + 2 <= help_position) {
      lead.resize(help_position, ' ');
      out << lead << (lines.empty() ? "" : lines[0]) << '\n';
    } else {
      out << lead << '\n';
      if (!lines.empty()) out << std::string(help_position, ' ') << lines[0] << '\n';
    }
    for (size_t i = 1; i < lines.size(); ++i) out << std::string(help_position, ' ') << lines[i] << '\n';
  }
  return out.str();
}

// Only builds the text, with the reason on the last line after the program name; printing it and
// choosing an exit status are left to the caller.
std::string usage_error_text(const CommandLineContext& context, const std::string& reason) {
  std::string usage = usage_text(context).substr(std::string("usage: ").size());
  usage.replace(usage.find("%prog"), 5, context.program_name);
  return "Usage: " + usage + "\n\n" + context.program_name + ": error: " + reason + "\n";
}

// Asks the terminal first, then COLUMNS, then assumes 80. Two columns are kept free and the result
// is at least 40: 80 columns give 78, and 30 still give 40.
int help_width(const platform::Context& context) {
  const Environment& env = context.environment;
  int columns = platform::stdout_terminal_columns().value_or(0);
  if (columns == 0) {
    if (auto c = env("COLUMNS")) {
      // std::stoi throws for text such as "abc" and for numbers too large for an int; both end up
      // as 0 and so at the default. It stops at the first character that is not a digit, so "120x"
      // counts as 120.
      try {
        columns = std::stoi(*c);
      } catch (const std::exception&) {
        columns = 0;
      }
    }
  }
  // Catches a negative COLUMNS value too, not just the case where no width was found.
  if (columns <= 0) columns = 80;
  return std::max(columns - 2, 40);
}

}  // namespace velmor
