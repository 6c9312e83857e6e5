#pragma once

#include <string>

namespace Halvek {
namespace Http {

// Splits "scheme://authority/path?query#fragment". The scheme is required; a missing part
// is empty. Returns false on text that is not a URI.
bool ParseURI(const std::string& uri, std::string& scheme, std::string& authority, std::string& path,
              std::string& query, std::string& fragment);

// Splits "userinfo@host:port". A bracketed IPv6 host ("[fe80::1]:443") is returned without the
// brackets. The port text is returned as written (may be empty; the caller reads the number).
// Returns false on an empty host, an unclosed bracket or an unbracketed host with several colons.
bool ParseURIAuthority(const std::string& authority, std::string& userInfo, std::string& host, std::string& port);

} // namespace Http
} // namespace Halvek
