/*
 * Turns the inspector's command line into a ParseResult and builds the help and usage texts that
 * go with it. Parsing ends at the first help request or unusable option, so whatever follows on
 * the line no longer counts. GNU getopt_long does the scanning and keeps its position in
 * process-wide variables, so two parses must not overlap. Its own messages are switched off, and
 * the error wording is put together here from optopt and the argument as typed.
 */
#include "arguments.h"

#include <getopt.h>

#include <sstream>

#include "engine/util/text_wrap.h"

namespace velmor::inspector_tool {
namespace {

constexpr const char* USAGE = "usage: %prog [options]\nVelmor Software Inspector debugging tool.";

struct OptionHelp {
  const char* forms;
  const char* help;
};

constexpr OptionHelp HELP[] = {
    {"-h, --help", "show this help message and exit"},
    {"-s SOURCE, --source=SOURCE",
     "(optional) Specify the Tavrel installation files source directory. Should be the DVD "
     "directory, or file containing downloaded files."},
    {"-d DIR, --dir=DIR", "Specifies the directory where the Velmor Tavrel Suite software was installed."},
    {"--debug", "Runs inspector tool in debug mode."},
};

// Lies above the range of a char, so this long-only option cannot be mistaken for a short option
// letter.
constexpr int DEBUG_CODE = 1000;

std::string usage_line(const std::string& program) {
  // The first seven characters are cut without a check, and replace throws std::out_of_range if
  // "%prog" is gone from USAGE.
  std::string usage = std::string(USAGE).substr(std::string("usage: ").size());
  usage.replace(usage.find("%prog"), 5, program);
  return "Usage: " + usage + "\n";
}

}  // namespace

ParseResult parse_arguments(const std::vector<std::string>& args) {
  static const option longopts[] = {
      {"help", no_argument, nullptr, 'h'},
      {"source", required_argument, nullptr, 's'},
      {"dir", required_argument, nullptr, 'd'},
      {"debug", no_argument, nullptr, DEBUG_CODE},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<std::string> storage = {"inspector"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of storage, so storage must not grow or change until parsing
  // ends.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  ParseResult result;
  // Zero rather than 1 makes glibc start afresh and read the leading '-' of the option string
  // again, whatever an earlier call left behind.
  optind = 0;
  opterr = 0;
  int c;
  // The '-' hands plain arguments back as code 1 in their original order, and the ':' makes a
  // missing value come back as ':' instead of '?'.
  while ((c = getopt_long(argc, argv.data(), "-:hs:d:", longopts, nullptr)) != -1) {
    const std::string current = optind > 0 && optind <= argc ? storage[optind - 1] : "";
    switch (c) {
      case 1:
        break;  // not an option: ignored
      case 'h':
        result.status = ParseStatus::help;
        return result;
      case 's':
        result.arguments.source = optarg;
        break;
      case 'd':
        result.arguments.dir = optarg;
        break;
      case DEBUG_CODE:
        result.arguments.debug = true;
        break;
      case ':': {
        std::string name = optopt == 's' ? "source" : optopt == 'd' ? "dir" : "";
        // A final "--sou" gives "--source option requires 1 argument", a final "-s" gives "-s
        // option requires 1 argument".
        name = current.rfind("--", 0) == 0 ? "--" + name : std::string("-") + char(optopt);
        return {ParseStatus::error, {}, name + " option requires 1 argument"};
      }
      // optopt is 0 for an unknown or ambiguous long name, and holds the option's code when a flag
      // was given a value.
      default: {
        if (optopt != 0 && optopt < 256 && current.rfind("--", 0) != 0)
          return {ParseStatus::error, {}, std::string("no such option: -") + char(optopt)};
        // For "--debug=1" the '=' is at index 7, so 7 - 2 = 5 characters are kept: "debug".
        std::string typed = current.substr(2, current.find('=') == std::string::npos
                                                  ? std::string::npos
                                                  : current.find('=') - 2);
        if (optopt == 'h' || optopt == DEBUG_CODE)
          return {ParseStatus::error, {}, "--" + typed + " option does not take a value"};
        std::vector<std::string> matches;
        for (const char* name : {"help", "source", "dir", "debug"})
          if (std::string(name).compare(0, typed.size(), typed) == 0) matches.push_back(std::string("--") + name);
        // "--d" fits two names and yields "ambiguous option: --d (--dir, --debug?)".
        if (matches.size() > 1) {
          std::string list;
          for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
          return {ParseStatus::error, {}, "ambiguous option: --" + typed + " (" + list + "?)"};
        }
        return {ParseStatus::error, {}, "no such option: --" + typed};
      }
    }
  }
  return result;
}

std::string help_text(const std::string& program) {
  constexpr size_t help_position = 24;
  constexpr size_t width = 78;
  std::ostringstream out;
  out << usage_line(program) << "\nOptions:\n";
  for (const auto& option : HELP) {
    std::string lead = std::string("  ") + option.forms;
    const auto lines = wrap_text(option.help, width - help_position);
    // At least two spaces must separate the columns: "  -d DIR, --dir=DIR" has 19 characters and
    // shares its line, while the source option's 28 push its help onto the next one.
    if (lead.size() + 2 <= help_position) {
      lead.resize(help_position, ' ');
      out << lead << lines[0] << '\n';
    } else {
      out << lead << '\n' << std::string(help_position, ' ') << lines[0] << '\n';
    }
    for (size_t i = 1; i < lines.size(); ++i) out << std::string(help_position, ' ') << lines[i] << '\n';
  }
  return out.str();
}

std::string usage_error_text(const std::string& program, const std::string& reason) {
  return usage_line(program) + "\n" + program + ": error: " + reason + "\n";
}

std::string expand_user(const std::string& path, const std::optional<std::string>& home) {
  // "~" and "~/x" are expanded; "~other/x" means another user's home and comes back unchanged, as
  // does any path when home is unset.
  if (!home || path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
  return *home + path.substr(1);
}

}  // namespace velmor::inspector_tool
