#pragma once

#include <optional>
#include <string>

namespace velmor::lumetra_dl {

enum class Form { help, query, download, post };

// The tool's command line.
struct Arguments {
  Form form = Form::help;
  std::string url;
  std::string destination;              // --download: directory of the file
  std::optional<std::string> md5sum;    // --download: expected digest, hexadecimal
  std::optional<std::string> postfile;  // --post: file whose content is the body
  std::optional<std::string> proxyhost;
  std::optional<std::string> proxyuser;
  std::optional<std::string> proxypass;  // secret: never printed
};

// Reads the command line. The proxy password is copied out and its text in
// `argv` overwritten, so that the process list no longer shows it; without
// --proxypass, a --proxyhost takes it from LUMETRA_DL_PASSWORD_VARIABLE in the
// environment (then removed from it). Returns none
// and sets `error` for an unusable command line.
std::optional<Arguments> parse_arguments(int argc, char** argv, std::string& error);

// The text of --help.
std::string help_text();

}  // namespace velmor::lumetra_dl
