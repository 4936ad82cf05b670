#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Joins URL parts onto a base address: for each part in turn, "/" is appended
// to the current address and the part is resolved against it as a relative
// reference (RFC 3986: "." and ".." segments are resolved, a part beginning with
// "/" replaces the whole path, an absolute URL replaces everything). An empty
// part therefore leaves a double slash before the next one. Characters that a
// URL cannot hold (blanks, controls, non-ASCII) are percent-encoded, in the base
// as in the parts; only a host name keeps its non-ASCII letters (an
// internationalised name, which libcurl converts when it connects).
// Throws InstallationError naming the address when the base is not an absolute
// URL or a part cannot be resolved.
std::string join_url(std::string_view base, const std::vector<std::string>& parts);

}  // namespace velmor

namespace velmor {

// `url` without the user-info part of its authority ("http://user:secret@host/x"
// gives "http://host/x"; a text without "://" is read as starting with the
// authority), so that messages that echo an address never show a password.
std::string url_without_userinfo(std::string_view url);

}  // namespace velmor
