// The command tokenizer against a plain reference of its rules, and the round
// trip of quote_command_word. The first input byte chooses: even, the rest is a
// command line tokenized and compared with the reference; odd, the rest split on
// NUL bytes is a list of paths, each made a path a command template can hold,
// quoted, joined by blanks and tokenized back.

#include <string>
#include <vector>

#include "engine/process/command_tokenizer.h"
#include "fuzz_support.h"

namespace {

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The rules written out once more, another way, one character at a time: the
// quotes seen so far decide whether white space separates arguments (an even
// count) or stands inside one as a single blank (an odd count); a command that
// ends with an odd count has an unmatched quote; double quotes at both ends of an
// argument go.
velmor::TokenizedCommand reference(std::string_view cmd) {
  velmor::TokenizedCommand result;
  std::string current;
  bool open = false;
  bool blank = false;  // white space seen inside a quote since the last character
  for (const char c : cmd) {
    if (is_white(c)) {
      if (open) {
        blank = true;
      } else if (!current.empty()) {
        result.argv.push_back(std::move(current));
        current.clear();
      }
      continue;
    }
    if (blank) current += ' ';
    blank = false;
    current += c;
    if (c == '"') open = !open;
  }
  if (!current.empty()) result.argv.push_back(std::move(current));
  result.unmatched_quote = open;
  for (std::string& arg : result.argv) {
    while (!arg.empty() && arg.front() == '"') arg.erase(0, 1);
    while (!arg.empty() && arg.back() == '"') arg.pop_back();
  }
  return result;
}

// A path as the installer puts one into a template: no double quote, single
// blanks between its words, none at its ends.
std::string as_template_path(std::string_view raw) {
  std::string path;
  for (char c : raw) {
    if (c == '"') c = '\'';
    if (is_white(c)) {
      if (!path.empty() && path.back() != ' ') path += ' ';
    } else {
      path += c;
    }
  }
  if (!path.empty() && path.back() == ' ') path.pop_back();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::uint8_t mode = velmor::fuzz::take_byte(input);

  if (mode % 2 == 0) {
    const velmor::TokenizedCommand got = velmor::tokenize_command(input);
    const velmor::TokenizedCommand expected = reference(input);
    FUZZ_CHECK(got.argv == expected.argv, "the argument vector differs from the reference");
    FUZZ_CHECK(got.unmatched_quote == expected.unmatched_quote, "the unmatched quote differs from the reference");
    return 0;
  }

  std::vector<std::string> paths;
  for (const std::string& raw : velmor::fuzz::split_on_nul(input)) {
    std::string path = as_template_path(raw);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  std::string command;
  for (const std::string& path : paths) {
    if (!command.empty()) command += ' ';
    command += velmor::quote_command_word(path);
  }
  const velmor::TokenizedCommand got = velmor::tokenize_command(command);
  FUZZ_CHECK(!got.unmatched_quote, "quoted paths left a quote open: " + command);
  FUZZ_CHECK(got.argv == paths, "quoted paths did not come back as they were: " + command);
  return 0;
}
