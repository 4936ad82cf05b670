#include "engine/inspect/secret_mask.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(SecretMask, NamesThatSuggestASecret) {
  for (const char* name : {"PASSWORD", "db_pass", "GITHUB_TOKEN", "client_Secret", "SSH_KEY",
                           "AWS_SECRET_ACCESS_KEY", "Credentials", "--password", "--proxypass"})
    EXPECT_TRUE(names_a_secret(name)) << name;
  for (const char* name : {"PATH", "HOME", "http_proxy", "USER", "--username", "LANG"})
    EXPECT_FALSE(names_a_secret(name)) << name;
}

TEST(SecretMask, UrlCredentialsLoseThePasswordOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://user:pass@host:3128", "http://user:****@host:3128"},
      {"x https://a:b@h/p?q=1 and ftp://c:d@e", "x https://a:****@h/p?q=1 and ftp://c:****@e"},
      {"http://user:p@ss@host/", "http://user:****@host/"},  // the last '@' ends the password
      {"http://user@host/", "http://user@host/"},              // no password to hide
      {"http://host/a@b", "http://host/a@b"},                  // '@' in the path is no user
      {"no url here", "no url here"},
      // Quoted: a double quote ends the URL; a single quote may lie in the password.
      {"\"http://u:p@h\" 'ftp://v:q@i'", "\"http://u:****@h\" 'ftp://v:****@i'"},
      {"http://u:it's@h", "http://u:****@h"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mask_url_credentials(in), out) << in;
}

TEST(SecretMask, EnvironmentLinesKeepNamesAndHideSecrets) {
  const SecretMask mask(std::string("hunter2"));
  EXPECT_EQ(mask.environment_line("DB_PASSWORD", "abc"), "DB_PASSWORD=****");
  EXPECT_EQ(mask.environment_line("api_token", ""), "api_token=");
  EXPECT_EQ(mask.environment_line("http_proxy", "http://user:pass@host:3128"),
            "http_proxy=http://user:****@host:3128");
  EXPECT_EQ(mask.environment_line("PATH", "/usr/bin:/bin"), "PATH=/usr/bin:/bin");
  // The proxy password is hidden wherever it appears, also under an innocent name.
  EXPECT_EQ(mask.environment_line("NOTES", "pw is hunter2!"), "NOTES=pw is ****!");
  // ... in the name, and across the '=' of the line.
  EXPECT_EQ(mask.environment_line("X_hunter2", "1"), "X_****=1");
  EXPECT_EQ(SecretMask(std::string("AB=cd")).environment_line("AB", "cd"), "****");
}

TEST(SecretMask, CommandLinesHideOptionValuesAndAssignments) {
  const SecretMask mask(std::nullopt);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"root 1 0 velmor_installer_cmd --password s3cret --username bob",
       "root 1 0 velmor_installer_cmd --password **** --username bob"},
      {"lumetra_dl --proxypass s3cret --url http://x", "lumetra_dl --proxypass **** --url http://x"},
      {"tool --password=s3cret --api-key=k1 -v", "tool --password=**** --api-key=**** -v"},
      {"env DB_PASSWORD=x MODE=fast run", "env DB_PASSWORD=**** MODE=fast run"},
      {"curl -x http://u:p@proxy:8080 http://site", "curl -x http://u:****@proxy:8080 http://site"},
      {"tool --password --force", "tool --password --force"},  // no value follows
      {"plain line", "plain line"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mask.line(in), out) << in;
}

}  // namespace
}  // namespace velmor
