/*
 * Checks how the system's proxy settings are found and turned into SystemProxySettings. Separate
 * readers take environment variables, GNOME's GSettings key file and KDE's kioslaverc into the
 * same structure, and ProxySourceChain asks them in order, the first that names a proxy giving the
 * answer. Seen flattens a result into what the dialog shows, through the SystemProxyHost and
 * SystemProxyPort accessors with their fallbacks. Variable lookups are functions over a map, so
 * the real environment is never read; the last tests run a separate probe program so that GIO's
 * once-per-process choices start fresh, with a fake dbus-launch that records any start.
 */
#include "core/platform/SystemProxy.h"
#include "MissingPeer.h"
#include "core/platform/linux/EnvironmentProxy.h"
#include "core/platform/linux/GnomeProxy.h"
#include "core/platform/linux/KdeProxy.h"
#include "core/platform/Spawn.h"

#include "PeerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

using Environment = std::map<std::string, std::string>;

// Wraps a map as the reader's variable lookup; a missing name reads as an empty string, which the
// reader treats like a blank, unset variable.
EnvironmentProxySource environment(const Environment& variables)
{
    return EnvironmentProxySource([variables](const std::string& name) {
        const auto it = variables.find(name);
        return it == variables.end() ? std::string() : it->second;
    });
}

// What the dialog takes from a discovered proxy.
struct Seen {
    // What SystemProxyEnabled says for the settings, not the raw enabled field.
    bool enabled;
    std::string proxyServer;
    std::string ftpHost, ftpPort, httpHost, httpPort;
    // Defaulted comparison lets EXPECT_EQ compare whole results; operator<< below prints them when
    // a check fails.
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Reads through the accessors rather than the fields, so the FTP fallbacks are part of what every
// test compares.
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

// No proxy: disabled and every field empty.
const Seen kNone{false, "", "", "", "", ""};

// Each text is taken as a proxyServer string. Example: "ftp=fp;http=hp:80" names an FTP host
// without a port, so the FTP port is HTTP's 80; "ftp=:21" has no host, so the FTP host is HTTP's.
// A lone https or socks entry answers for both FTP and HTTP.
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
        // enabled is set only when there is text, so the empty row checks that disabled settings
        // report no host.
        s.enabled = !c.text.empty();
        s.proxyServer = c.text;
        Seen expected = c.expected;
        // proxyServer is returned unchanged, so the expectation copies the row's text rather than
        // repeating it in each row.
        expected.proxyServer = c.text;
        EXPECT_EQ(seen(s), expected) << c.text;
    }
}

// FormatProxyServer gives one bare "host:port" only when FTP, HTTP and HTTPS share one address and
// SOCKS is unset; otherwise it lists "protocol=host:port" items joined by ';' in ftp, http, https,
// socks order, leaving out unset ones. An address without a port prints as its host alone.
TEST(SystemProxyReaders, FormatOneItemPerProtocolOrOneProxyForAll)
{
    // none is a default ProxyAddress, the unset case.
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

// Rules shown by the rows: a lower-case name wins over upper case unless it is blank; all_proxy
// fills the protocols without a usable value of their own, but a SOCKS all_proxy becomes one
// socks= item instead; schemes, paths and credentials are dropped and a missing port takes the
// scheme's (http 80, https 443, socks 1080). no_proxy "*" turns the proxy off, while other
// no_proxy lists only fill bypass. Values that cannot be parsed, such as an IPv6 literal, port
// 99999 or a host with a space, are left out.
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
        // source is "environment" whenever anything was found, a proxy or only a bypass list, and
        // empty otherwise; no_proxy "*" alone is such a bypass-only case.
        EXPECT_EQ(s.source, s.enabled || !s.bypass.empty() ? "environment" : "") << c.what;
    }
    // The bypass text is kept as written.
    EXPECT_EQ(environment({{"http_proxy", "hp:80"}, {"no_proxy", "localhost,.lan"}}).read().bypass, "localhost,.lan");
    EXPECT_EQ(environment({{"no_proxy", "*"}}).read().bypass, "*");
}

// The password itself holds ':' and '@'; the expected hp:3128 shows that the host is what follows
// the last '@'.
TEST(EnvironmentProxy, CredentialsNeverReachTheResult)
{
    const Environment variables{{"http_proxy", "http://bob:pa:ss@w0rd@hp:3128/"},
                                {"ftp_proxy", "ftp://alice@fp:21"},
                                {"all_proxy", "socks5://carol:hunter2@sp:1080"}};
    const SystemProxySettings s = environment(variables).read();
    EXPECT_EQ(seen(s), (Seen{true, "ftp=fp:21;http=hp:3128;socks=sp:1080", "fp", "21", "hp", "3128"}));
    // Each piece of the user names and passwords, and the '@' separator, is searched for in the
    // formatted text.
    for (const char* secret : {"bob", "pa", "ss", "w0rd", "alice", "carol", "hunter2", "@"})
        EXPECT_EQ(s.proxyServer.find(secret), std::string::npos) << secret;
}

// GNOME's proxy settings in a GSettings key file, read the way the desktop's
// store is read.
class GnomeProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test of this fixture is skipped with this reason when the schema is not installed.
        if (!GnomeProxySource::schemaInstalled())
            ORV_SKIP_MISSING() << "the schema org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
    }

    // Writes the text as the settings store and reads it with an empty schema folder option, the
    // installed schema, as SetUp checked it.
    SystemProxySettings read(const std::string& keyfile) const
    {
        dir.write("keyfile", keyfile);
        return GnomeProxySource({{}, dir.file("keyfile").string()}).read();
    }

    test::TempDir dir;
};

// Only mode 'manual' yields proxies; 'none', 'auto' (no proxy script is run), a missing host, port
// 0 and a damaged file all give kNone. A host alone takes the schema's port 8080, wrongly typed
// values count as the schema's defaults, and a host written as an address with credentials is cut
// to the host name.
TEST_F(GnomeProxy, OnlyTheManualModeNamesProxies)
{
    // sizeof minus one keeps every byte, the leading NUL included, and drops only the terminating
    // one; a std::string made from the bare pointer would stop at that first NUL.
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
        // source is "desktop" only when a proxy is enabled.
        EXPECT_EQ(s.source, s.enabled ? "desktop" : "") << c.what;
    }
    // Without ignore-hosts the bypass is the schema's default list; with the key, its list gives
    // the bypass.
    EXPECT_EQ(read("[system/proxy]\nmode='manual'\n" + proxies).bypass, "localhost,127.0.0.0/8,::1");
    EXPECT_EQ(read("[system/proxy]\nmode='manual'\nignore-hosts=['*.lan']\n" + proxies).bypass, "*.lan");
}

// GNOME is asked before the environment; only a manual desktop answers, so 'none' and 'auto' fall
// through to http_proxy, and no_proxy "*" in the environment does not undo a manual desktop
// answer.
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
        // The chain owns the sources and asks them in the order they were pushed.
        const SystemProxySettings s = ProxySourceChain(std::move(sources)).read();
        EXPECT_EQ(s.proxyServer, c.proxyServer) << c.what;
        EXPECT_EQ(s.source, c.source) << c.what;
    }
}

// A missing folder, an empty folder and a schema of the right name with other key types all read
// as no proxy and print nothing on stderr.
TEST(GnomeProxySchema, MissingOrForeignSchemasNameNothingAndSayNothing)
{
    test::TempDir dir;
    dir.write("keyfile", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='hp'\nport=80\n");
    const std::string keyfile = dir.file("keyfile").string();
    const std::filesystem::path empty = dir.file("empty");
    std::filesystem::create_directory(empty);

    ::testing::internal::CaptureStderr();
    // Stderr is captured from just before, so any warning printed by these lookups fails the
    // empty-string check below.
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
    // The same schema ids, but mode is an integer, the host a string array and the port a string,
    // unlike the types the key files above use.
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
    // glib-compile-schemas compiles the XML in that folder into a schema cache there, which is
    // then given as the schema folder.
    ASSERT_EQ(std::system(command.c_str()), 0);
    ::testing::internal::CaptureStderr();
    // The schema is found by name, yet read() below must still give no proxy because the key types
    // differ.
    EXPECT_TRUE(GnomeProxySource::schemaInstalled(foreign.string()));
    // This key file matches the foreign types, so only the type check keeps the proxy out.
    dir.write("keyfile", "[system/proxy]\nmode=2\n[system/proxy/http]\nhost=['hp']\nport='80'\n");
    EXPECT_EQ(seen(GnomeProxySource({foreign.string(), keyfile}).read()), kNone);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// KDE's proxy settings in a kioslaverc of a test's own.
class KdeProxy : public ::testing::Test {
protected:
    // Every session points XDG_CONFIG_HOME at the fixture's folder, where read() writes
    // kioslaverc; the default argument makes it a KDE session.
    Environment session(Environment variables = {{"XDG_CURRENT_DESKTOP", "KDE"}}) const
    {
        variables["XDG_CONFIG_HOME"] = dir.path().string();
        return variables;
    }

    // The same map lookup as environment(), for the KDE reader.
    static KdeProxySource kde(const Environment& variables)
    {
        return KdeProxySource([variables](const std::string& name) {
            const auto it = variables.find(name);
            return it == variables.end() ? std::string() : it->second;
        });
    }

    SystemProxySettings read(const std::string& kioslaverc, const Environment& variables) const
    {
        dir.write("kioslaverc", kioslaverc);
        return kde(variables).read();
    }

    test::TempDir dir;
};

TEST_F(KdeProxy, OnlyTheManualTypeOfAKdeSessionNamesProxies)
{
    // KDE's own form separates the host and the port with a space.
    const std::string proxies = "httpProxy=http://hp 8080\nftpProxy=ftp://fp 2121\n";
    const std::string manual = "[Proxy Settings]\nProxyType=1\n" + proxies;
    const struct {
        const char* what;
        std::string kioslaverc;
        Environment variables;
        Seen expected;
    } cases[] = {
        {"manual, KDE's own form", manual, session(), {true, "ftp=fp:2121;http=hp:8080", "fp", "2121", "hp", "8080"}},
        {"KDE among the desktops", manual, session({{"XDG_CURRENT_DESKTOP", "ubuntu:kde"}}),
         {true, "ftp=fp:2121;http=hp:8080", "fp", "2121", "hp", "8080"}},
        {"KDE_FULL_SESSION", manual, session({{"KDE_FULL_SESSION", "true"}}),
         {true, "ftp=fp:2121;http=hp:8080", "fp", "2121", "hp", "8080"}},
        {"another desktop's session", manual, session({{"XDG_CURRENT_DESKTOP", "GNOME"}}), kNone},
        {"no desktop named", manual, session({}), kNone},
        {"type 0: none", "[Proxy Settings]\nProxyType=0\n" + proxies, session(), kNone},
        {"type 2: a proxy script, never run", "[Proxy Settings]\nProxyType=2\n" + proxies, session(), kNone},
        {"type 4: the environment's variables", "[Proxy Settings]\nProxyType=4\nhttpProxy=http_proxy\n", session(),
         kNone},
        {"no file", "", session(), kNone},
        {"the keys of another group",
         "[Proxy Settings]\nProxyType=1\n[Other]\nhttpProxy=http://hp 8080\n", session(), kNone},
        {"colon form, flagged keys, spaces around '='",
         "# comment\n[Proxy Settings]\nProxyType = 1\nhttpProxy[$e]=http://hp:3128\n",
         session(), {true, "http=hp:3128", "hp", "3128", "hp", "3128"}},
        {"one proxy for ftp, http and https",
         "[Proxy Settings]\nProxyType=1\nftpProxy=http://p 3128\nhttpProxy=http://p 3128\nhttpsProxy=http://p 3128\n",
         session(), {true, "p:3128", "p", "3128", "p", "3128"}},
        {"SOCKS only", "[Proxy Settings]\nProxyType=1\nsocksProxy=socks://sp 1081\n", session(),
         {true, "socks=sp:1081", "sp", "1081", "sp", "1081"}},
        {"the scheme's port", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://hp\n", session(),
         {true, "http=hp:80", "hp", "80", "hp", "80"}},
        {"unusable values are left out",
         "[Proxy Settings]\nProxyType=1\nhttpProxy=http://hp 99999\nftpProxy=h p q\nhttpsProxy=\n", session(), kNone},
    };
    for (const auto& c : cases) {
        const SystemProxySettings s = read(c.kioslaverc, c.variables);
        EXPECT_EQ(seen(s), c.expected) << c.what;
        EXPECT_EQ(s.source, s.enabled ? "desktop" : "") << c.what;
    }
    // NoProxyFor becomes the bypass list.
    EXPECT_EQ(read(manual + "NoProxyFor=localhost,.lan\n", session()).bypass, "localhost,.lan");

    // Without XDG_CONFIG_HOME, the file is in ~/.config.
    std::filesystem::create_directory(dir.file(".config"));
    test::writeFile(dir.file(".config") / "kioslaverc", manual);
    // With XDG_CONFIG_HOME absent, HOME/.config/kioslaverc is read.
    EXPECT_EQ(kde({{"XDG_CURRENT_DESKTOP", "KDE"}, {"HOME", dir.path().string()}}).read().proxyServer,
              "ftp=fp:2121;http=hp:8080");
}

TEST_F(KdeProxy, CredentialsNeverReachTheResult)
{
    const SystemProxySettings s = read("[Proxy Settings]\nProxyType=1\n"
                                       "httpProxy=http://bob:pa:ss@w0rd@hp 3128\n"
                                       "socksProxy=socks://carol:hunter2@sp 1080\n",
                                       session());
    // With no FTP entry, the FTP fields come from the SOCKS proxy, sp:1080, not from HTTP.
    EXPECT_EQ(seen(s), (Seen{true, "http=hp:3128;socks=sp:1080", "sp", "1080", "hp", "3128"}));
    for (const char* secret : {"bob", "pa", "ss", "w0rd", "carol", "hunter2", "@"})
        EXPECT_EQ(s.proxyServer.find(secret), std::string::npos) << secret;
}

// GNOME's manual proxies come first, then KDE's manual ones, then the environment; outside a KDE
// session the kioslaverc is passed over.
TEST_F(KdeProxy, ComesAfterTheDesktopsManualProxiesAndBeforeTheEnvironment)
{
    if (!GnomeProxySource::schemaInstalled())
        ORV_SKIP_MISSING() << "the schema org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
    const std::string gnomeManual = "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='gnome'\nport=80\n";
    const std::string gnomeNone = "[system/proxy]\nmode='none'\n";
    const std::string kdeManual = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde 81\n";
    const std::string kdeNone = "[Proxy Settings]\nProxyType=0\nhttpProxy=http://kde 81\n";
    // One map feeds both the KDE reader and the environment reader, as one process environment
    // would.
    const Environment env{{"XDG_CURRENT_DESKTOP", "KDE"}, {"http_proxy", "env:1"}};
    const struct {
        const char* what;
        std::string keyfile, kioslaverc;
        Environment variables;
        std::string proxyServer;
    } cases[] = {
        {"GNOME's manual proxies first", gnomeManual, kdeManual, session(env), "http=gnome:80"},
        {"then KDE's", gnomeNone, kdeManual, session(env), "http=kde:81"},
        {"then the environment", gnomeNone, kdeNone, session(env), "http=env:1"},
        {"KDE's file outside a KDE session", gnomeNone, kdeManual, session({{"XDG_CURRENT_DESKTOP", "GNOME"}, {"http_proxy", "env:1"}}),
         "http=env:1"},
    };
    for (const auto& c : cases) {
        dir.write("keyfile", c.keyfile);
        dir.write("kioslaverc", c.kioslaverc);
        std::vector<std::unique_ptr<SystemProxySource>> sources;
        sources.push_back(std::make_unique<GnomeProxySource>(GnomeProxySource::Options{{}, dir.file("keyfile").string()}));
        sources.push_back(std::make_unique<KdeProxySource>(kde(c.variables)));
        sources.push_back(std::make_unique<EnvironmentProxySource>(environment(c.variables)));
        EXPECT_EQ(ProxySourceChain(std::move(sources)).read().proxyServer, c.proxyServer) << c.what;
    }
}

// Any DBUS_SESSION_BUS_ADDRESS counts, even one whose path does not exist; otherwise only a socket
// named bus in XDG_RUNTIME_DIR does, and a regular file of that name does not.
TEST(SessionBus, FoundByItsAddressOrTheUsualSocket)
{
    test::TempDir withSocket, withFile, empty;
    // Binding the Unix socket creates the socket file at the path, which the runtime-folder row
    // needs.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = withSocket.file("bus").string();
    // sun_path has a fixed size, so the test stops before strcpy if the temp path does not fit.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    withFile.write("bus", "");

    const struct {
        const char* what;
        Environment variables;
        bool expected;
    } cases[] = {
        {"its address", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere"}}, true},
        {"the socket in the runtime folder", {{"XDG_RUNTIME_DIR", withSocket.path().string()}}, true},
        {"a plain file of that name", {{"XDG_RUNTIME_DIR", withFile.path().string()}}, false},
        {"an empty runtime folder", {{"XDG_RUNTIME_DIR", empty.path().string()}}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        const Environment variables = c.variables;
        EXPECT_EQ(sessionBusAvailable([&variables](const std::string& name) {
                      const auto it = variables.find(name);
                      return it == variables.end() ? std::string() : it->second;
                  }),
                  c.expected)
            << c.what;
    }
    ::close(fd);
}

// The discovery of the dialog's start, in a process of its own: GIO's
// choices are made once per process.
class ProxyDiscoveryProcess : public ::testing::Test {
protected:
    // A dbus-launch placed first in PATH appends "started" to the file launched and exits 1, so
    // any attempt to launch a session bus leaves a trace the tests check.
    void SetUp() override
    {
        // A dbus-launch that only says it was started.
        std::filesystem::create_directory(bin.file("bin"));
        const auto launcher = bin.file("bin") / "dbus-launch";
        test::writeFile(launcher, "#!/bin/sh\necho started >> '" + bin.file("launched").string() + "'\nexit 1\n");
        // owner_all makes the script executable.
        std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }

    // "source proxyServer" of a discovery without a session bus, in a
    // session on a display.
    std::string discover(std::vector<std::string> environment) const
    {
        const char* path = std::getenv("PATH");
        // The fake bin folder goes before the inherited PATH, or before /usr/bin:/bin when PATH is
        // unset.
        environment.push_back("PATH=" + (bin.file("bin").string() + ":" + (path ? path : "/usr/bin:/bin")));
        environment.push_back("DISPLAY=:4321");
        // DISPLAY is set as for a session on a display; the runtime and config folders are the
        // fixture's own, so no bus socket or real settings are found there.
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.path().string());
        environment.push_back("XDG_CONFIG_HOME=" + config.path().string());
        SpawnRequest r;
        r.argv = {ORV_PROXY_PROBE, bin.file("out").string()};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                                 "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GSETTINGS_BACKEND"}) {
            // Each listed variable the test does not give is passed to the probe as a "-u name"
            // pair after the output path.
            if (std::none_of(environment.begin(), environment.end(),
                             [name](const std::string& e) { return e.starts_with(std::string(name) + "="); }))
                r.argv.insert(r.argv.end(), {"-u", name});
        }
        r.extraEnvironment = environment;
        const SpawnResult child = spawnProcess(r);
        EXPECT_TRUE(child.ok());
        EXPECT_EQ(waitForExit(child.pid, 30000), 0);
        // The answer is read from the file the probe writes; no file gives an empty string.
        return bin.exists("out") ? bin.read("out") : std::string();
    }

    test::TempDir bin, runtime, config;
};

// No bus address and no bus socket: discovery launches no bus and the environment answers.
TEST_F(ProxyDiscoveryProcess, WithoutASessionBusNoBusIsStartedAndTheEnvironmentAnswers)
{
    EXPECT_EQ(discover({"http_proxy=env:1"}), "environment http=env:1");
    EXPECT_FALSE(bin.exists("launched")) << "GIO started a session bus";
}

// GSETTINGS_BACKEND=keyfile makes GIO read XDG_CONFIG_HOME/glib-2.0/settings/keyfile, so the
// desktop answers without a bus.
TEST_F(ProxyDiscoveryProcess, AKeyFileSettingsBackendIsReadWithoutABus)
{
    if (!GnomeProxySource::schemaInstalled())
        ORV_SKIP_MISSING() << "the schema org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
    std::filesystem::create_directories(config.path() / "glib-2.0" / "settings");
    test::writeFile(config.path() / "glib-2.0" / "settings" / "keyfile",
                    "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='desk'\nport=80\n");
    EXPECT_EQ(discover({"GSETTINGS_BACKEND=keyfile", "http_proxy=env:1"}), "desktop http=desk:80");
    EXPECT_FALSE(bin.exists("launched"));
}

TEST_F(ProxyDiscoveryProcess, AKdeSessionsManualProxiesComeBeforeTheEnvironment)
{
    config.write("kioslaverc", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde 81\n");
    EXPECT_EQ(discover({"XDG_CURRENT_DESKTOP=KDE", "http_proxy=env:1"}), "desktop http=kde:81");
    // Without XDG_CURRENT_DESKTOP the same kioslaverc is passed over.
    EXPECT_EQ(discover({"http_proxy=env:1"}), "environment http=env:1") << "not a KDE session";
}

} // namespace
} // namespace orv
