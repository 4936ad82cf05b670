// The inspector's and the log's masking of secrets in outside text (environment
// values, command lines of running programs, copied logs). The input split on
// NUL bytes gives the proxy password, then texts. Properties:
// - the proxy password (when it holds no '*', which the mask itself is made of)
//   is in no masked line, environment line or log line;
// - without a proxy password, masking keeps the words of a line where they are,
//   and hides: the word after an option whose name suggests a secret, the value
//   of NAME=value whose name does, every word after "--proxypass";
// - a URL with a password built from the input, put among the texts, keeps no
//   trace of the password;
// - the argument vector for the log never holds the argument after "--proxypass".

#include <optional>
#include <string>
#include <vector>

#include "engine/inspect/secret_mask.h"
#include "engine/log/password_mask.h"
#include "fuzz_support.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (!is_blank(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Keeps only the characters a part of a URL's authority may hold, others become
// `instead`; `also_bad` are characters the part may not hold either.
std::string authority_part(std::string_view raw, std::string_view also_bad, char instead) {
  std::string part;
  for (const char c : raw) {
    const bool bad = is_blank(c) || c == '/' || c == '?' || c == '#' || c == '"' || c == '*' ||
                     also_bad.find(c) != std::string_view::npos;
    part += bad ? instead : c;
  }
  return part;
}

void check_words(const std::vector<std::string>& in, const std::vector<std::string>& out, const std::string& text) {
  FUZZ_CHECK(in.size() == out.size(), "masking moved the words of: " + text);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string& word = in[i];
    const std::size_t equals = word.find('=');
    // (A name holding "://" is a URL, whose password is hidden first.)
    if (equals != std::string::npos && equals > 0 && equals + 1 < word.size() &&
        velmor::names_a_secret(word.substr(0, equals)) && word.substr(0, equals).find("://") == std::string::npos)
      FUZZ_CHECK(out[i] == "****" || out[i].ends_with("=****"), "the value of '" + word + "' is shown: " + out[i]);
    if (i == 0) continue;
    const std::string& option = in[i - 1];
    if (option.ends_with("--proxypass") && out[i - 1] == option) FUZZ_CHECK(out[i] == "****", "a proxy password is shown: " + out[i]);
    const bool secret_option = option.size() > 1 && option.front() == '-' && option.find('=') == std::string::npos &&
                               option.find("://") == std::string::npos && velmor::names_a_secret(option);
    // An option hidden as the value of the one before it is no option.
    if (secret_option && word.front() != '-' && out[i - 1] == option)
      FUZZ_CHECK(out[i] == "****", "the value of option '" + option + "' is shown: " + out[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = velmor::fuzz::split_on_nul(velmor::fuzz::as_text(data, size));
  const std::string password = parts.front();
  parts.erase(parts.begin());

  // A URL with credentials from the first three texts, among the others.
  if (parts.size() >= 3) {
    const std::string user = authority_part(parts[0], ":@'", 'u');
    const std::string pass = authority_part(parts[1], "", 'p');
    const std::string host = authority_part(parts[2], "@", 'h');
    if (!pass.empty()) {
      const std::string url = "http://" + user + ":" + pass + "@" + host;
      for (const std::string& text : {url, "x " + url + " y", "'" + url + "'", "\"" + url + "\""}) {
        const std::string masked = velmor::SecretMask(std::nullopt).line(text);
        FUZZ_CHECK(masked.find(":" + pass + "@") == std::string::npos, "a URL password is shown: " + masked);
        FUZZ_CHECK(velmor::mask_url_credentials(text).find(":" + pass + "@") == std::string::npos,
                   "a URL password is shown: " + velmor::mask_url_credentials(text));
      }
    }
  }

  const velmor::SecretMask plain(std::nullopt);
  const velmor::SecretMask with_password(password);
  const bool checkable = !password.empty() && password.find('*') == std::string::npos;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& text = parts[i];
    const std::string masked = with_password.line(text);
    const std::string env = with_password.environment_line(text, i + 1 < parts.size() ? parts[i + 1] : "x");
    const std::string logged = velmor::mask_proxy_password(text);
    if (checkable) {
      FUZZ_CHECK(masked.find(password) == std::string::npos, "the proxy password is in a masked line: " + masked);
      FUZZ_CHECK(env.find(password) == std::string::npos, "the proxy password is in an environment line: " + env);
    }
    check_words(words_of(text), words_of(plain.line(text)), text);
    const std::vector<std::string> in = words_of(text), out = words_of(logged);
    FUZZ_CHECK(in.size() == out.size(), "the log's masking moved the words of: " + text);
    for (std::size_t w = 1; w < in.size(); ++w)
      if (in[w - 1].ends_with("--proxypass") && out[w - 1] == in[w - 1]) FUZZ_CHECK(out[w] == "****", "the log shows a proxy password: " + logged);
  }

  const std::string shown = velmor::command_line_for_log(parts);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& secret = parts[i + 1];
    if (parts[i] != "--proxypass" || secret.empty() || secret.find_first_of("* ") != std::string::npos) continue;
    // The same text in another argument is not hidden there; without blanks the
    // password cannot straddle two arguments.
    bool elsewhere = false;
    for (std::size_t j = 0; j < parts.size(); ++j)
      if (j != i + 1 && parts[j].find(secret) != std::string::npos) elsewhere = true;
    if (!elsewhere)
      FUZZ_CHECK(shown.find(secret) == std::string::npos, "the log's command line shows a proxy password: " + shown);
  }
  return 0;
}
