/*
 * Checks how a URI is taken apart in two steps: ParseURI cuts the text into its five parts, and
 * ParseURIAuthority then splits the authority into user, host and port. The tests feed the first
 * step's authority into the second, and also call the second directly with well-formed and
 * malformed text.
 */
#include "halvek/Uri.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HalvekUriTest : public ::testing::Test {
protected:
   // Googletest builds a new fixture for each test, so these start empty, but calls within one
   // test overwrite the same strings.
   std::string scheme, authority, path, query, fragment, user, host, port;
};

TEST_F(HalvekUriTest, SplitsAllParts) {
   ASSERT_TRUE(Halvek::Http::ParseURI("https://admin@lb.example:8443/pair/1?x=1#top", scheme, authority, path, query,
                                      fragment));
   EXPECT_EQ(scheme, "https");
   EXPECT_EQ(authority, "admin@lb.example:8443");
   EXPECT_EQ(path, "/pair/1");
   EXPECT_EQ(query, "x=1");
   EXPECT_EQ(fragment, "top");
   ASSERT_TRUE(Halvek::Http::ParseURIAuthority(authority, user, host, port));
   EXPECT_EQ(user, "admin");
   EXPECT_EQ(host, "lb.example");
   EXPECT_EQ(port, "8443");
}

TEST_F(HalvekUriTest, BracketedIpv6HostWithPort) {
   ASSERT_TRUE(Halvek::Http::ParseURI("https://[fe80::1:2]:443/x", scheme, authority, path, query, fragment));
   EXPECT_EQ(authority, "[fe80::1:2]:443");
   ASSERT_TRUE(Halvek::Http::ParseURIAuthority(authority, user, host, port));
   EXPECT_EQ(host, "fe80::1:2");
   EXPECT_EQ(port, "443");
   ASSERT_TRUE(Halvek::Http::ParseURIAuthority("[::1]", user, host, port));
   EXPECT_EQ(host, "::1");
   // The previous parse left "443" here, so this also shows that an absent port clears the old
   // text.
   EXPECT_EQ(port, "");
}

TEST_F(HalvekUriTest, MalformedTextIsRefused) {
   EXPECT_FALSE(Halvek::Http::ParseURI("no-scheme", scheme, authority, path, query, fragment));
   EXPECT_FALSE(Halvek::Http::ParseURI("://x", scheme, authority, path, query, fragment));
   EXPECT_FALSE(Halvek::Http::ParseURIAuthority("[fe80::1", user, host, port));
   // Without brackets, the colons of an IPv6 address cannot be told from the one before a port.
   EXPECT_FALSE(Halvek::Http::ParseURIAuthority("fe80::1", user, host, port));
   EXPECT_FALSE(Halvek::Http::ParseURIAuthority(":80", user, host, port));
   EXPECT_FALSE(Halvek::Http::ParseURIAuthority("[::1]x", user, host, port));
   // The port text is handed back as written; reading the number is the caller's.
   ASSERT_TRUE(Halvek::Http::ParseURIAuthority("host:abc", user, host, port));
   EXPECT_EQ(port, "abc");
}

} // namespace
