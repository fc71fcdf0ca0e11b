// The dialog on an installation without settings files proposes the proxy
// that the system's discovery finds.
#include "NetFaxFixture.h"
#include "MissingPeer.h"

#include "core/platform/linux/EnvironmentProxy.h"
#include "core/platform/linux/GnomeProxy.h"
#include "gui/PageConnection.h"
#include "gui/PageUpgrade.h"

#include <QLineEdit>

#include <map>
#include <memory>
#include <vector>

namespace orv::test {
namespace {

using Environment = std::map<std::string, std::string>;

class SystemProxyDefaults : public NetFaxFixture {
protected:
    // What the system's discovery finds with these variables and this GNOME
    // settings file.
    DiscoveredSystemDefaults discover(const Environment& variables, const std::string& keyfile)
    {
        dir.write("keyfile", keyfile);
        std::vector<std::unique_ptr<SystemProxySource>> sources;
        sources.push_back(
            std::make_unique<GnomeProxySource>(GnomeProxySource::Options{{}, dir.file("keyfile").string()}));
        sources.push_back(std::make_unique<EnvironmentProxySource>([variables](const std::string& name) {
            const auto it = variables.find(name);
            return it == variables.end() ? std::string() : it->second;
        }));
        return DiscoveredSystemDefaults(ProxySourceChain(std::move(sources)).read());
    }
};

TEST_F(SystemProxyDefaults, AFirstRunShowsWhatTheSystemNames)
{
    const struct {
        const char* what;
        Environment variables;
        std::string keyfile;
        int type;
        std::string proxyServer, httpProxy, httpPort;
    } cases[] = {
        {"no proxy anywhere", {}, "", PageConnection::Modem, "", "", ""},
        {"the environment",
         {{"ftp_proxy", "http://bob:s3cret@fp.lan:2121"}, {"http_proxy", "hp.lan:3128"}},
         "",
         PageConnection::ProxyFirewall,
         "fp.lan",
         "hp.lan",
         "3128"},
        {"all_proxy only", {{"all_proxy", "http://ap.lan"}}, "", PageConnection::ProxyFirewall, "ap.lan", "ap.lan", "80"},
        {"the desktop before the environment",
         {{"http_proxy", "env.lan:1"}},
         "[system/proxy]\nmode='manual'\n[system/proxy/ftp]\nhost='fp'\nport=21\n"
         "[system/proxy/http]\nhost='hp'\nport=80\n",
         PageConnection::ProxyFirewall,
         "fp",
         "hp",
         "80"},
    };
    for (const auto& c : cases) {
        if (!c.keyfile.empty() && !GnomeProxySource::schemaInstalled()) {
            ORV_NOTE_MISSING() << c.what << ": the schema org.gnome.system.proxy is not installed";
            continue;
        }
        const DiscoveredSystemDefaults system = discover(c.variables, c.keyfile);
        openWithSystem(system);
        const PageConnection& p = *form->pageConnection();
        const PageUpgrade& u = *form->pageUpgrade();
        EXPECT_EQ(p.connectionType(), c.type) << c.what;
        EXPECT_EQ(p.EditProxyServer->text().toStdString(), c.proxyServer) << c.what;
        EXPECT_EQ(p.EditSocksServer->text().toStdString(), c.proxyServer) << c.what;
        EXPECT_EQ(p.EditSocksPort->text(), "1080") << c.what;
        EXPECT_EQ(u.EditHTTPProxy->text().toStdString(), c.httpProxy) << c.what;
        EXPECT_EQ(u.EditHTTPProxyPort->text().toStdString(), c.httpPort) << c.what;
        EXPECT_EQ(u.EditHTTPProxy->isEnabled(), c.type == PageConnection::ProxyFirewall) << c.what;
        // The FTP client follows the sheet from the start.
        EXPECT_EQ(p.ftpConnection().proxyServer, c.type == PageConnection::ProxyFirewall ? c.proxyServer : "")
            << c.what;
        for (const QLineEdit* edit : form->findChildren<QLineEdit*>()) {
            EXPECT_FALSE(edit->text().contains(QStringLiteral("bob"))) << c.what;
            EXPECT_FALSE(edit->text().contains(QStringLiteral("s3cret"))) << c.what;
        }
        form.reset();
        EXPECT_FALSE(std::filesystem::exists(files[SettingsFile::Net])) << "nothing is saved before OK";
    }
}

} // namespace
} // namespace orv::test
