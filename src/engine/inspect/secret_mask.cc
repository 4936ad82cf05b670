#include "engine/inspect/secret_mask.h"

#include <array>

#include "engine/log/password_mask.h"
#include "engine/util/text_util.h"

namespace velmor {
namespace {

constexpr std::string_view MASK = "****";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Characters that end the authority part of a URL, or the URL itself. A double
// quote is never part of a URL; a single quote is (a password may hold one), so it
// ends nothing: in 'http://u:p@h' the last '@' still ends the password.
bool ends_authority(char c) { return c == '/' || c == '?' || c == '#' || is_blank(c) || c == '"'; }

}  // namespace

bool names_a_secret(std::string_view name) {
  // "pass" also covers "password".
  static constexpr std::array<std::string_view, 5> WORDS = {"pass", "token", "secret", "key",
                                                             "credential"};
  const std::string lower = to_lower_ascii(name);
  for (auto word : WORDS)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string mask_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t scheme_end = text.find("://", pos);
    if (scheme_end == std::string_view::npos) break;
    const size_t authority = scheme_end + 3;
    size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    // The last '@' of the authority ends the user information (a password may hold '@').
    const size_t at = text.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) {
      out.append(text.substr(pos, authority - pos));
      pos = authority;
      continue;
    }
    const std::string_view userinfo = text.substr(authority, at);
    const size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) {
      out.append(text.substr(pos, authority + at - pos));
    } else {
      out.append(text.substr(pos, authority + colon + 1 - pos));
      out.append(MASK);
    }
    pos = authority + at;
  }
  out.append(text.substr(pos));
  return out;
}

SecretMask::SecretMask(std::optional<std::string> proxy_password)
    : proxy_password_(std::move(proxy_password)) {
  if (proxy_password_ && proxy_password_->empty()) proxy_password_.reset();
}

std::string SecretMask::hide_proxy_password(std::string text) const {
  if (!proxy_password_) return text;
  const std::string& secret = *proxy_password_;
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(secret, pos)) != std::string::npos; pos = hit + secret.size()) {
    out.append(text, pos, hit - pos);
    out.append(MASK);
  }
  out.append(text, pos);
  return out;
}

std::string SecretMask::environment_line(std::string_view name, std::string_view value) const {
  std::string out(name);
  out.push_back('=');
  if (names_a_secret(name)) {
    if (!value.empty()) out.append(MASK);
  } else {
    out += secrets_in_words(value);
  }
  // Over the whole line: the proxy password may lie in the name or across the '='.
  return hide_proxy_password(std::move(out));
}

std::string SecretMask::line(std::string_view text) const {
  return hide_proxy_password(secrets_in_words(text));
}

std::string SecretMask::secrets_in_words(std::string_view text) const {
  const std::string urls_masked = mask_url_credentials(mask_proxy_password(text));
  std::string_view rest = urls_masked;
  std::string out;
  out.reserve(rest.size());
  bool hide_next_word = false;
  size_t pos = 0;
  while (pos < rest.size()) {
    if (is_blank(rest[pos])) {
      out.push_back(rest[pos++]);
      continue;
    }
    size_t end = pos;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    const std::string_view word = rest.substr(pos, end - pos);
    pos = end;
    if (hide_next_word) {
      hide_next_word = false;
      if (word != MASK && word.front() != '-') {
        out.append(MASK);
        continue;
      }
    }
    const size_t equals = word.find('=');
    if (equals != std::string_view::npos && equals > 0) {
      const std::string_view name = word.substr(0, equals);
      if (names_a_secret(name) && equals + 1 < word.size()) {
        out.append(word.substr(0, equals + 1));
        out.append(MASK);
        continue;
      }
    } else if (word.size() > 1 && word.front() == '-' && names_a_secret(word)) {
      hide_next_word = true;
    }
    out.append(word);
  }
  return out;
}

}  // namespace velmor
