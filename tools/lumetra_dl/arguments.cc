/*
 * Reads the downloader's command line with getopt_long, checks that the options fit together, and
 * holds the help text. One loop collects the values in whatever order they come; the rules on
 * combinations run afterwards, once the requested form is known. A broken rule fills the caller's
 * error string and yields no Arguments. The proxy password is treated apart: it is wiped from argv
 * once read, and may come from the environment instead. getopt's process-wide variables are in
 * use, so calls must not overlap.
 */
#include "arguments.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "engine/platform/environment.h"
#include "engine/web/downloader_tool.h"

#include "engine/transfer/md5_digest.h"

namespace velmor::lumetra_dl {

namespace {

// Starting at 1000 keeps the ids clear of '?', which getopt_long returns for an option it cannot
// accept.
enum OptionId { kHelp = 1000, kQuery, kDownload, kDestination, kMd5sum, kPost, kPostfile, kProxyhost, kProxyuser, kProxypass };

// The null flag pointers make getopt_long return the id in the last column. The all-zero row marks
// the end of the table and must stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"query", required_argument, nullptr, kQuery},
    {"download", required_argument, nullptr, kDownload},
    {"destination", required_argument, nullptr, kDestination},
    {"md5sum", required_argument, nullptr, kMd5sum},
    {"post", required_argument, nullptr, kPost},
    {"postfile", required_argument, nullptr, kPostfile},
    {"proxyhost", required_argument, nullptr, kProxyhost},
    {"proxyuser", required_argument, nullptr, kProxyuser},
    {"proxypass", required_argument, nullptr, kProxypass},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Changes argv: a --proxypass value is overwritten, and getopt_long may move plain arguments
// behind the options. On success error is left untouched.
std::optional<Arguments> parse_arguments(int argc, char** argv, std::string& error) {
  Arguments args;
  int forms = 0;
  bool help = false;
  opterr = 0;  // the messages are ours
  // Restarts the scan just after the program name, wherever an earlier parse stopped.
  optind = 1;
  for (;;) {
    int index = 0;
    // The empty option string defines no short options. Long names may be shortened as long as
    // they stay unambiguous: "--dow" works, "--pos" fits both post and postfile and is rejected.
    int id = getopt_long(argc, argv, "", kOptions, &index);
    if (id == -1) break;
    switch (id) {
      case kHelp: help = true; break;
      // forms counts occurrences, not distinct forms, because each of these three options
      // overwrites the same url.
      case kQuery: args.form = Form::query; args.url = optarg; ++forms; break;
      case kDownload: args.form = Form::download; args.url = optarg; ++forms; break;
      case kPost: args.form = Form::post; args.url = optarg; ++forms; break;
      case kDestination: args.destination = optarg; break;
      case kMd5sum: args.md5sum = optarg; break;
      case kPostfile: args.postfile = optarg; break;
      case kProxyhost: args.proxyhost = optarg; break;
      case kProxyuser: args.proxyuser = optarg; break;
      case kProxypass:
        // The value has to be taken before the memset, which zeroes the argument in place up to
        // its terminator.
        args.proxypass = optarg;
        // optarg points into the argument strings that /proc/<pid>/cmdline shows.
        std::memset(optarg, 0, std::strlen(optarg));
        break;
      default: {
        // With no ':' in the option string a missing value also arrives as '?', but with optopt
        // set to the option's id. A final "--md5sum" gives 1004 and so "option --md5sum needs a
        // value". An unknown or ambiguous long name leaves optopt at 0.
        if (optopt != 0) {
          for (const auto& o : kOptions)
            if (o.val == optopt) error = std::string("option --") + o.name + " needs a value";
        } else {
          // Never echo a value back: it may be a password given to a misspelt option.
          std::string bad = optind > 0 && optind <= argc ? argv[optind - 1] : "";
          // "--proxypwd=abc" is reported as "--proxypwd"; without a '=' find returns npos and the
          // whole argument is kept.
          error = "unknown option: " + bad.substr(0, bad.find('='));
        }
        return std::nullopt;
      }
    }
  }
  // Help wins over stray arguments and over the combination rules below, so "--help" needs no URL.
  // An option rejected inside the loop still ends the parse first.
  if (help) {
    args.form = Form::help;
    return args;
  }
  // Whatever getopt_long did not consume starts at optind; the first such argument is named in the
  // message.
  if (optind < argc) {
    error = std::string("unexpected argument: ") + argv[optind];
    return std::nullopt;
  }
  // Giving none fails as well as giving two, and so does repeating one: "--query A --query B"
  // counts 2. Past this point url belongs to the one form chosen.
  if (forms != 1) {
    error = "give exactly one of --query, --download and --post (see --help)";
    return std::nullopt;
  }
  // An empty value, as in "--destination=", counts as not given.
  if (args.form == Form::download && args.destination.empty()) {
    error = "--download needs --destination";
    return std::nullopt;
  }
  if (args.md5sum) {
    // Checked before any transfer: a wrong digest would otherwise be found only
    // after the download, and the good file deleted for it.
    args.md5sum = normalized_md5_hex(*args.md5sum);
    if (!args.md5sum) {
      error = "--md5sum needs an MD5 digest of 32 hexadecimal digits";
      return std::nullopt;
    }
  }
  // Options that would have no effect are refused rather than silently ignored.
  if (args.form != Form::download && (!args.destination.empty() || args.md5sum)) {
    error = "--destination and --md5sum go with --download only";
    return std::nullopt;
  }
  if (args.form != Form::post && args.postfile) {
    error = "--postfile goes with --post only";
    return std::nullopt;
  }
  // Only command-line values count here, because the environment is consulted later. A password
  // variable set without --proxyhost is therefore no error and is left in place.
  if ((args.proxyuser || args.proxypass) && !args.proxyhost) {
    error = "--proxyuser and --proxypass need --proxyhost";
    return std::nullopt;
  }
  // The installer hands the password over in the environment, which unlike the
  // command line only this user can read.
  if (args.proxyhost && !args.proxypass) {
    if (const char* password = std::getenv(LUMETRA_DL_PASSWORD_VARIABLE); password != nullptr) {
      // The value is taken before the variable is unset, since the pointer from getenv need not
      // stay valid after that.
      args.proxypass = password;
      unset_environment_variable(LUMETRA_DL_PASSWORD_VARIABLE);
    }
  }
  return args;
}

std::string help_text() {
  // The raw string lets quotes and backslashes stand unescaped, but a closing parenthesis directly
  // followed by a double quote would end it. The option rules repeat what parse_arguments
  // enforces, such as the 32 digits of --md5sum, so a change there has to be made here too.
  return R"(Usage:
  lumetra_dl --query URL [PROXY]
  lumetra_dl --download URL --destination DIR [--md5sum MD5] [PROXY]
  lumetra_dl --post URL [--postfile FILE] [PROXY]
PROXY: --proxyhost http://HOST[:PORT] [--proxyuser USER --proxypass PASSWORD]
  The port defaults to 80. The proxy's authentication scheme is negotiated: the
  most secure one the proxy offers (NTLM, digest or basic) is used. The password
  is removed from the process's command line as soon as it has been read.
  Without --proxypass the password is taken from the environment variable
  LUMETRA_DL_PROXYPASS (which, unlike the command line, other users cannot read).

--query    fetches URL and writes the body of the answer to standard output, as
           it came.
--download fetches URL into DIR, under the last segment of the URL's path (a
           name with "/", "\" or, on Windows, ":" is refused). DIR is created
           when missing, readable by this user only; an existing DIR must be a
           directory of this user, not a link. A file of that name already in DIR
           is resumed from its size; a link at that name is refused, never
           followed. With --md5sum (32 hexadecimal digits, either case; anything
           else is a usage error) the file's MD5 digest is checked; a file whose
           digest does not match is removed, so that the next attempt fetches it
           afresh.
--post     sends the content of FILE (or nothing) as a POST to URL and writes
           the body of the answer to standard output, as it came.

Lines written to standard output by --download (one per line, as they happen):
  DOWNLOAD_PERCENTAGE:N   N percent of the file is on disk
  DOWNLOAD_COMPLETE       the whole file is on disk
  CHECKSUM_PERCENTAGE:N   N percent of the MD5 check is done
  CHECKSUM_COMPLETE       the MD5 digest matched
  DOWNLOAD_CORRUPTED      the MD5 digest did not match
and by --download and --query:
  DOWNLOAD_ABORT: REASON  the transfer was interrupted (SIGINT or SIGTERM)
  DOWNLOAD_HTTPS_UNSUPPORTED: REASON
                          the URL needs HTTPS, which this build lacks
  DOWNLOAD_FAILED: CODE DETAILS
                          the transfer failed

CODE is the HTTP status when the server answered (for example 404 or 500; a
status other than 200 fails a query or a post, one other than 200, 206 or 416
fails a download, and no other answer writes to the file). Other codes:
  4001  could not connect: host or proxy not found, or connection refused
  4002  timed out: no connection in time, or the transfer stalled (less than
        256 bytes a second over 60 seconds)
  4003  the connection was dropped before the answer was complete
  4004  the proxy failed
  4005  the server's answer to a resumed download did not fit the file on
        disk (wrong range, or 416 for another size); the partial file was
        discarded, so a repeat fetches the whole file
  6001  TLS failure: handshake or certificate verification
  6002  the local file or directory could not be written (disk full, file
        size limit), or is a link or not this user's
  6003  the URL or the arguments cannot be used (found before connecting)
  6004  Authentication: the proxy rejected the login (407, or a 401 the proxy
        made itself); DETAILS start with the word "Authentication". Not to be
        repeated: every rejected login counts towards locking the account
  6005  the answer of a query or post is larger than 32 MiB
  6009  the server broke the protocol (no status line, a status that is not
        a number, an oversized header), or any other transfer failure
Codes beginning with 4 mark failures that may succeed when repeated; a
download repeated later resumes from the bytes already on disk.

Environment: LUMETRA_DL_STALL_SECONDS sets the 60-second window of the stall
rule (whole seconds, at least 1). LUMETRA_DL_PROXYPASS is the proxy password
when --proxyhost is given without --proxypass.

Exit status: 0 on success; 1 when the transfer, the check or the post failed
(the reason is on standard error); 2 for an unusable command line.
)";
}

}  // namespace velmor::lumetra_dl
