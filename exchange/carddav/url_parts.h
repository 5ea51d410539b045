// Inside the carddav library: a URL split into its parts without the
// collection's policy, for the collection itself and for a redirect's target.
#pragma once

#include <string>
#include <string_view>

#include "exchange/carddav/carddav.h"

namespace carddav {

struct UrlParts {
    UrlFault fault = UrlFault::None;   // Malformed or UserInfo only
    std::string scheme;                // lower case
    std::string host;                  // lower case, IPv6 without brackets
    int port = 0;                      // explicit, else the scheme's default (0 unknown)
    std::string path;                  // as written, "/" when empty
    bool hasQueryOrFragment = false;
};

UrlParts splitUrl(std::string_view text);
// Path without "." and ".." segments (RFC 3986 5.2.4).
std::string removeDotSegments(std::string_view path);
std::string percentDecode(std::string_view text);
std::string percentEncodePath(std::string_view text);

}  // namespace carddav
