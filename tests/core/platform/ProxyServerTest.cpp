#include "core/platform/ProxyServer.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

TEST(SplitAt, SplitsAtTheFirstOccurrence)
{
    const struct {
        std::string text;
        std::string left, right;
    } cases[] = {
        {"host:80", "host", "80"},
        {"a:b:c", "a", "b:c"},
        {"host", "host", ""},
        {":80", "", "80"},
        {"host:", "host", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto [left, right] = SplitAt(c.text, ':');
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
}

TEST(ParseProxyServer, FollowsTheSystemProxyString)
{
    constexpr int kAny = -1; // every index of the protocol table
    const struct {
        std::string text;
        int index;
        std::string host, port;
    } cases[] = {
        // The examples every system proxy string must give.
        {"proxy:8080", kAny, "proxy", "8080"},
        {"http://proxy:8080", kAny, "proxy", "8080"},
        {"ftp=fp:21;http=hp:80", ProxyFtp, "fp", "21"},
        {"ftp=fp:21;http=hp:80", ProxyHttp, "hp", "80"},
        {"http=hp:80;socks=sp:1080", ProxyFtp, "sp", "1080"}, // no ftp item: the last one
        {"http=http://hp:80", ProxyFtp, "hp", "80"},
        // The search stops at the first item that contains the name anywhere.
        {"https=sp:443;http=hp:80", ProxyHttp, "sp", "443"},
        {"ftp=http-cache:3128;http=hp:80", ProxyHttp, "http-cache", "3128"},
        {"ftp=fp:21;http=hp:80;https=sp:443;socks=so:1080", ProxyHttps, "sp", "443"},
        {"ftp=fp:21;http=hp:80;https=sp:443;socks=so:1080", ProxySocks, "so", "1080"},
        {"ftp=fp:21;http=hp:80", ProxyGopher, "hp", "80"},
        // A socks value is host:port as it stands; others may carry a scheme.
        {"socks=socks://so:1080", ProxySocks, "socks", "//so:1080"},
        {"ftp=ftp://fp:21", ProxyFtp, "fp", "21"},
        {"http=hp", ProxyHttp, "hp", ""},
        // Empty items and odd strings.
        {"ftp=fp:21;", ProxyHttp, "", ""},
        {"ftp=fp:21;;http=hp:80", ProxyHttp, "hp", "80"},
        {"=", kAny, "", ""},
        {"", kAny, "", ""},
        {"proxy", kAny, "proxy", ""},
        {"http://proxy:8080/", kAny, "proxy", "8080/"},
        {"FTP=fp:21;HTTP=hp:80", ProxyFtp, "hp", "80"}, // names compare case-sensitively
    };
    for (const auto& c : cases) {
        for (int index = 0; index < kProxyProtocolCount; ++index) {
            if (c.index != kAny && index != c.index)
                continue;
            const ProxyAddress a = ParseProxyServer(index, c.text);
            EXPECT_EQ(a.host, c.host) << c.text << " index " << index;
            EXPECT_EQ(a.port, c.port) << c.text << " index " << index;
        }
    }
}

TEST(ParseProxyServer, AnIndexOutsideTheTableGivesNothing)
{
    EXPECT_TRUE(ParseProxyServer(-1, "proxy:8080").empty());
    EXPECT_TRUE(ParseProxyServer(kProxyProtocolCount, "ftp=fp:21").empty());
    EXPECT_EQ(ProxyProtocolIndex("https"), ProxyHttps);
    EXPECT_EQ(ProxyProtocolIndex("HTTP"), -1);
}

} // namespace
} // namespace orv
