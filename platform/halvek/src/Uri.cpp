/*
 * Splits a URI into scheme, authority, path, query and fragment, and an authority into user info,
 * host and port. Both functions work by searching for delimiters and keep the text as it stands,
 * with no percent-decoding. The authority string the first one yields has the form the second one
 * takes. Results gather in locals and reach the output parameters just before the return of true,
 * so a refused input leaves the caller's strings as they were.
 */
#include "halvek/Uri.h"

#include <cctype>

namespace Halvek {
namespace Http {

namespace {

bool IsSchemeChar(char c) {
   return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}


} // namespace

bool ParseURI(const std::string& uri, std::string& scheme, std::string& authority, std::string& path,
              std::string& query, std::string& fragment) {
   const std::size_t colon = uri.find(':');
   if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) {
      return false;
   }
   for (std::size_t i = 0; i < colon; ++i) {
      if (!IsSchemeChar(uri[i])) {
         return false;
      }
   }
   // The order of the cuts matters: the fragment goes first, because a '?' behind the '#' belongs
   // to it. "a:b#c?d" gives path "b", fragment "c?d" and no query.
   std::string rest = uri.substr(colon + 1);
   std::string parsedFragment, parsedQuery, parsedAuthority;
   const std::size_t hash = rest.find('#');
   if (hash != std::string::npos) {
      parsedFragment = rest.substr(hash + 1);
      rest.erase(hash);
   }
   const std::size_t question = rest.find('?');
   if (question != std::string::npos) {
      parsedQuery = rest.substr(question + 1);
      rest.erase(question);
   }
   if (rest.compare(0, 2, "//") == 0) {
      const std::size_t slash = rest.find('/', 2);
      parsedAuthority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      rest = slash == std::string::npos ? std::string() : rest.substr(slash);
   }
   scheme = uri.substr(0, colon);
   authority = parsedAuthority;
   path = rest;
   query = parsedQuery;
   fragment = parsedFragment;
   return true;
}

bool ParseURIAuthority(const std::string& authority, std::string& userInfo, std::string& host, std::string& port) {
   std::string rest = authority;
   std::string parsedUser, parsedHost, parsedPort;
   // The last '@' divides, so "a@b@h" gives user info "a@b" and host "h".
   const std::size_t at = rest.rfind('@');
   if (at != std::string::npos) {
      parsedUser = rest.substr(0, at);
      rest.erase(0, at + 1);
   }
   if (!rest.empty() && rest[0] == '[') {
      const std::size_t close = rest.find(']');
      if (close == std::string::npos) {
         return false;
      }
      // The host is stored without its brackets: "[::1]:80" gives "::1" and "80". Behind the
      // bracket only the end or a colon is accepted.
      parsedHost = rest.substr(1, close - 1);
      rest.erase(0, close + 1);
      if (!rest.empty()) {
         if (rest[0] != ':') {
            return false;
         }
         parsedPort = rest.substr(1);
      }
   } else {
      const std::size_t colon = rest.find(':');
      if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
         return false;  // an IPv6 host must be bracketed
      }
      parsedHost = rest.substr(0, colon);
      if (colon != std::string::npos) {
         parsedPort = rest.substr(colon + 1);
      }
   }
   if (parsedHost.empty()) {
      return false;
   }
   userInfo = parsedUser;
   host = parsedHost;
   port = parsedPort;
   return true;
}

} // namespace Http
} // namespace Halvek
