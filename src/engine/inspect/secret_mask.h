#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// Whether a variable or option name suggests that its value is a secret: it holds
// PASS, PASSWORD, TOKEN, SECRET, KEY or CREDENTIAL in any letter case.
bool names_a_secret(std::string_view name);

// Hides the password of every URL that carries credentials, keeping the user name so
// that support still sees who connected: "http://user:pass@host" becomes
// "http://user:****@host". A URL with a user name and no password is left alone.
std::string mask_url_credentials(std::string_view text);

// Hides secrets in the texts the inspector writes for support: environment
// variables, the running programs' command lines, copied logs.
class SecretMask {
 public:
  // `proxy_password` is hidden wherever it appears, as the installer's own log does.
  explicit SecretMask(std::optional<std::string> proxy_password);

  // One line of the environment listing, "NAME=value": the whole value is hidden when
  // the name suggests a secret, else only the secrets inside it (URL credentials);
  // the proxy password is hidden anywhere in the line, the name included.
  std::string environment_line(std::string_view name, std::string_view value) const;

  // A line of free text such as a command line. Hidden are: URL passwords; the value
  // of a NAME=value word whose name suggests a secret (also "--password=x"); the word
  // after an option whose name suggests a secret ("--password x", "--proxypass x");
  // and the proxy password itself.
  std::string line(std::string_view text) const;

 private:
  std::string hide_proxy_password(std::string text) const;
  // What `line` hides but the proxy password.
  std::string secrets_in_words(std::string_view text) const;

  std::optional<std::string> proxy_password_;
};

}  // namespace velmor
