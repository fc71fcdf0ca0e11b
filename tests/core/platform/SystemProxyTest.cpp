#include "core/platform/SystemProxy.h"
#include "MissingPeer.h"
#include "core/platform/linux/EnvironmentProxy.h"
#include "core/platform/linux/GnomeProxy.h"

#include "PeerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

using Environment = std::map<std::string, std::string>;

EnvironmentProxySource environment(const Environment& variables)
{
    return EnvironmentProxySource([variables](const std::string& name) {
        const auto it = variables.find(name);
        return it == variables.end() ? std::string() : it->second;
    });
}

// What the dialog takes from a discovered proxy.
struct Seen {
    bool enabled;
    std::string proxyServer;
    std::string ftpHost, ftpPort, httpHost, httpPort;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const SystemProxySettings& s)
{
    return {SystemProxyEnabled(s),         s.proxyServer,
            SystemProxyHost(s, ProxyFtp),  SystemProxyPort(s, ProxyFtp),
            SystemProxyHost(s, ProxyHttp), SystemProxyPort(s, ProxyHttp)};
}

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << s.enabled << " \"" << s.proxyServer << "\" ftp " << s.ftpHost << ":" << s.ftpPort << " http "
               << s.httpHost << ":" << s.httpPort;
}

const Seen kNone{false, "", "", "", "", ""};

TEST(SystemProxyReaders, FallBackToTheHttpProxy)
{
    const struct {
        std::string text;
        Seen expected;
    } cases[] = {
        {"", kNone},
        {"ftp=fp:21;http=hp:80", {true, "", "fp", "21", "hp", "80"}},
        {"ftp=fp;http=hp:80", {true, "", "fp", "80", "hp", "80"}},   // no ftp port: http's
        {"ftp=:21;http=hp:80", {true, "", "hp", "21", "hp", "80"}},   // no ftp host: http's
        {"https=sp:443", {true, "", "sp", "443", "sp", "443"}},        // "http" is found in "https"
        {"socks=so:1080", {true, "", "so", "1080", "so", "1080"}},
    };
    for (const auto& c : cases) {
        SystemProxySettings s;
        s.enabled = !c.text.empty();
        s.proxyServer = c.text;
        Seen expected = c.expected;
        expected.proxyServer = c.text;
        EXPECT_EQ(seen(s), expected) << c.text;
    }
}

TEST(SystemProxyReaders, FormatOneItemPerProtocolOrOneProxyForAll)
{
    const ProxyAddress a{"a", "1"}, b{"b", "2"}, s{"s", "1080"}, bare{"a", ""}, none;
    const auto proxies = [](ProxyAddress ftp, ProxyAddress http, ProxyAddress https, ProxyAddress socks) {
        ProxyAddresses p;
        p[ProxyFtp] = ftp;
        p[ProxyHttp] = http;
        p[ProxyHttps] = https;
        p[ProxySocks] = socks;
        return p;
    };
    const struct {
        ProxyAddresses proxies;
        std::string expected;
    } cases[] = {
        {proxies(none, none, none, none), ""},
        {proxies(a, a, a, none), "a:1"},
        {proxies(bare, bare, bare, none), "a"},
        {proxies(a, a, a, s), "ftp=a:1;http=a:1;https=a:1;socks=s:1080"},
        {proxies(a, b, none, none), "ftp=a:1;http=b:2"},
        {proxies(none, b, a, none), "http=b:2;https=a:1"},
        {proxies(none, none, none, s), "socks=s:1080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatProxyServer(c.proxies), c.expected) << c.expected;
}

TEST(EnvironmentProxy, ReadsTheProxyVariablesAsShellProgramsDo)
{
    const struct {
        const char* what;
        Environment variables;
        Seen expected;
    } cases[] = {
        {"nothing set", {}, kNone},
        {"blank values count as unset", {{"http_proxy", " "}, {"all_proxy", ""}}, kNone},
        {"all_proxy only", {{"all_proxy", "http://ap:3128"}}, {true, "ap:3128", "ap", "3128", "ap", "3128"}},
        {"ALL_PROXY only", {{"ALL_PROXY", "ap:3128"}}, {true, "ap:3128", "ap", "3128", "ap", "3128"}},
        {"SOCKS for all", {{"all_proxy", "socks5h://sp"}}, {true, "socks=sp:1080", "sp", "1080", "sp", "1080"}},
        {"one per protocol",
         {{"ftp_proxy", "ftp://fp:2121"}, {"http_proxy", "http://hp:8080/"}, {"https_proxy", "https://sp:8443"}},
         {true, "ftp=fp:2121;http=hp:8080;https=sp:8443", "fp", "2121", "hp", "8080"}},
        {"the same proxy for each", {{"ftp_proxy", "p:1"}, {"http_proxy", "p:1"}, {"https_proxy", "http://p:1"}},
         {true, "p:1", "p", "1", "p", "1"}},
        {"all_proxy fills the others",
         {{"http_proxy", "hp:80"}, {"all_proxy", "ap:3128"}},
         {true, "ftp=ap:3128;http=hp:80;https=ap:3128", "ap", "3128", "hp", "80"}},
        {"a SOCKS all_proxy serves the protocols without their own",
         {{"http_proxy", "hp:80"}, {"all_proxy", "socks5://sp:1081"}},
         {true, "http=hp:80;socks=sp:1081", "sp", "1081", "hp", "80"}},
        {"https only", {{"https_proxy", "https://sp"}}, {true, "https=sp:443", "sp", "443", "sp", "443"}},
        {"scheme and path dropped, letter case of the scheme ignored",
         {{"http_proxy", "HTTP://hp.example.org:3128/some/path?x#y"}},
         {true, "http=hp.example.org:3128", "hp.example.org", "3128", "hp.example.org", "3128"}},
        {"the scheme's port when none is given", {{"http_proxy", "http://hp"}}, {true, "http=hp:80", "hp", "80", "hp", "80"}},
        {"no scheme, no port", {{"http_proxy", "hp"}}, {true, "http=hp", "hp", "", "hp", ""}},
        {"leading zeros of a port", {{"http_proxy", "hp:03128"}}, {true, "http=hp:3128", "hp", "3128", "hp", "3128"}},
        {"lower case wins", {{"http_proxy", "low:1"}, {"HTTP_PROXY", "up:2"}}, {true, "http=low:1", "low", "1", "low", "1"}},
        {"upper case when lower is blank", {{"http_proxy", " "}, {"HTTP_PROXY", "up:2"}},
         {true, "http=up:2", "up", "2", "up", "2"}},
        {"no_proxy * sends everything direct", {{"http_proxy", "hp:80"}, {"no_proxy", "*"}}, kNone},
        {"no_proxy with hosts keeps the proxy", {{"http_proxy", "hp:80"}, {"NO_PROXY", "localhost,.lan"}},
         {true, "http=hp:80", "hp", "80", "hp", "80"}},
        {"unusable values are left out",
         {{"http_proxy", "http://[::1]:3128"}, {"https_proxy", "hp:99999"}, {"ftp_proxy", "h p:1"}}, kNone},
        {"an unusable value gives way to all_proxy",
         {{"http_proxy", "http://:3128"}, {"all_proxy", "ap:1"}}, {true, "ap:1", "ap", "1", "ap", "1"}},
    };
    for (const auto& c : cases) {
        const SystemProxySettings s = environment(c.variables).read();
        EXPECT_EQ(seen(s), c.expected) << c.what;
        EXPECT_EQ(s.source, s.enabled || !s.bypass.empty() ? "environment" : "") << c.what;
    }
    EXPECT_EQ(environment({{"http_proxy", "hp:80"}, {"no_proxy", "localhost,.lan"}}).read().bypass, "localhost,.lan");
    EXPECT_EQ(environment({{"no_proxy", "*"}}).read().bypass, "*");
}

TEST(EnvironmentProxy, CredentialsNeverReachTheResult)
{
    const Environment variables{{"http_proxy", "http://bob:pa:ss@w0rd@hp:3128/"},
                                {"ftp_proxy", "ftp://alice@fp:21"},
                                {"all_proxy", "socks5://carol:hunter2@sp:1080"}};
    const SystemProxySettings s = environment(variables).read();
    EXPECT_EQ(seen(s), (Seen{true, "ftp=fp:21;http=hp:3128;socks=sp:1080", "fp", "21", "hp", "3128"}));
    for (const char* secret : {"bob", "pa", "ss", "w0rd", "alice", "carol", "hunter2", "@"})
        EXPECT_EQ(s.proxyServer.find(secret), std::string::npos) << secret;
}

// GNOME's proxy settings in a GSettings key file, read the way the desktop's
// store is read.
class GnomeProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GnomeProxySource::schemaInstalled())
            ORV_SKIP_MISSING() << "the schema org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
    }

    SystemProxySettings read(const std::string& keyfile) const
    {
        dir.write("keyfile", keyfile);
        return GnomeProxySource({{}, dir.file("keyfile").string()}).read();
    }

    test::TempDir dir;
};

TEST_F(GnomeProxy, OnlyTheManualModeNamesProxies)
{
    static const char kDamaged[] = "\0\xff[system/proxy\nmode='manual";
    const std::string proxies = "[system/proxy/ftp]\nhost='fp'\nport=21\n"
                                "[system/proxy/http]\nhost='hp'\nport=80\n";
    const struct {
        const char* what;
        std::string keyfile;
        Seen expected;
    } cases[] = {
        {"nothing set", "", kNone},
        {"mode none", "[system/proxy]\nmode='none'\n" + proxies, kNone},
        {"mode auto: no proxy script is run",
         "[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad/wpad.dat'\n" + proxies, kNone},
        {"manual", "[system/proxy]\nmode='manual'\n" + proxies, {true, "ftp=fp:21;http=hp:80", "fp", "21", "hp", "80"}},
        {"manual without a host", "[system/proxy]\nmode='manual'\n", kNone},
        {"port 0 turns a proxy off", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='hp'\nport=0\n", kNone},
        {"the schema's own port when only the host is set",
         "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='hp'\n", {true, "http=hp:8080", "hp", "8080", "hp", "8080"}},
        {"SOCKS only",
         "[system/proxy]\nmode='manual'\n[system/proxy/socks]\nhost='sp'\nport=1080\n",
         {true, "socks=sp:1080", "sp", "1080", "sp", "1080"}},
        {"one proxy for ftp, http and https",
         "[system/proxy]\nmode='manual'\n[system/proxy/ftp]\nhost='p'\nport=3128\n"
         "[system/proxy/http]\nhost='p'\nport=3128\n[system/proxy/https]\nhost='p'\nport=3128\n",
         {true, "p:3128", "p", "3128", "p", "3128"}},
        {"a host typed as an address with credentials",
         "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='http://bob:s3cret@hp/'\nport=3128\n"
         "use-authentication=true\nauthentication-user='bob'\nauthentication-password='s3cret'\n",
         {true, "http=hp:3128", "hp", "3128", "hp", "3128"}},
        {"values of the wrong type are the schema's defaults",
         "[system/proxy]\nmode=5\n" + proxies + "[system/proxy/https]\nhost=7\nport='x'\n", kNone},
        {"a damaged file", std::string(kDamaged, sizeof kDamaged - 1), kNone},
    };
    for (const auto& c : cases) {
        const SystemProxySettings s = read(c.keyfile);
        EXPECT_EQ(seen(s), c.expected) << c.what;
        EXPECT_EQ(s.source, s.enabled ? "desktop" : "") << c.what;
    }
    EXPECT_EQ(read("[system/proxy]\nmode='manual'\n" + proxies).bypass, "localhost,127.0.0.0/8,::1");
    EXPECT_EQ(read("[system/proxy]\nmode='manual'\nignore-hosts=['*.lan']\n" + proxies).bypass, "*.lan");
}

TEST_F(GnomeProxy, TheDesktopsManualProxiesComeBeforeTheEnvironment)
{
    const std::string manual = "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='desk'\nport=80\n";
    const std::string none = "[system/proxy]\nmode='none'\n[system/proxy/http]\nhost='desk'\nport=80\n";
    const std::string automatic = "[system/proxy]\nmode='auto'\n";
    const struct {
        const char* what;
        std::string keyfile;
        Environment variables;
        std::string proxyServer;
        std::string source;
    } cases[] = {
        {"both name one", manual, {{"http_proxy", "env:1"}}, "http=desk:80", "desktop"},
        {"the desktop says none", none, {{"http_proxy", "env:1"}}, "http=env:1", "environment"},
        {"the desktop needs a script", automatic, {{"http_proxy", "env:1"}}, "http=env:1", "environment"},
        {"no_proxy * does not overrule the desktop", manual, {{"no_proxy", "*"}}, "http=desk:80", "desktop"},
        {"neither names one", none, {}, "", ""},
    };
    for (const auto& c : cases) {
        dir.write("keyfile", c.keyfile);
        std::vector<std::unique_ptr<SystemProxySource>> sources;
        sources.push_back(std::make_unique<GnomeProxySource>(GnomeProxySource::Options{{}, dir.file("keyfile").string()}));
        sources.push_back(std::make_unique<EnvironmentProxySource>(environment(c.variables)));
        const SystemProxySettings s = ProxySourceChain(std::move(sources)).read();
        EXPECT_EQ(s.proxyServer, c.proxyServer) << c.what;
        EXPECT_EQ(s.source, c.source) << c.what;
    }
}

TEST(GnomeProxySchema, MissingOrForeignSchemasNameNothingAndSayNothing)
{
    test::TempDir dir;
    dir.write("keyfile", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='hp'\nport=80\n");
    const std::string keyfile = dir.file("keyfile").string();
    const std::filesystem::path empty = dir.file("empty");
    std::filesystem::create_directory(empty);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(GnomeProxySource::schemaInstalled(empty.string()));
    EXPECT_EQ(seen(GnomeProxySource({empty.string(), keyfile}).read()), kNone);
    EXPECT_EQ(seen(GnomeProxySource({dir.file("missing").string(), keyfile}).read()), kNone);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // A schema of that name whose keys have other types (or are missing) is
    // not read: GIO would end the program on a wrong type.
    if (!test::programAvailable("glib-compile-schemas"))
        ORV_SKIP_MISSING() << "glib-compile-schemas is not installed";
    const std::filesystem::path foreign = dir.file("foreign");
    std::filesystem::create_directory(foreign);
    test::writeFile(foreign / "org.gnome.system.proxy.gschema.xml",
                    R"(<schemalist>
  <schema id="org.gnome.system.proxy" path="/system/proxy/">
    <key name="mode" type="i"><default>1</default></key>
  </schema>
  <schema id="org.gnome.system.proxy.http" path="/system/proxy/http/">
    <key name="host" type="as"><default>['hp']</default></key>
    <key name="port" type="s"><default>'80'</default></key>
  </schema>
</schemalist>
)");
    const std::string command = "glib-compile-schemas " + foreign.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(GnomeProxySource::schemaInstalled(foreign.string()));
    dir.write("keyfile", "[system/proxy]\nmode=2\n[system/proxy/http]\nhost=['hp']\nport='80'\n");
    EXPECT_EQ(seen(GnomeProxySource({foreign.string(), keyfile}).read()), kNone);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace orv
