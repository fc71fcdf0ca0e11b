// orvctl proxy: the proxy the system names, as the dialog proposes it where
// no connection setting is saved.
#include "Command.h"

#include "core/settings/SystemDefaults.h"

#include <ostream>

namespace orv::tools {

namespace {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The command takes no arguments; any argument gives the usage line and exit code 2.
    if (!args.empty()) {
        err << "usage: orvctl proxy\n";
        return 2;
    }
    // Unlike the commands that read a program directory, this reads the system's own settings
    // through discoverSystemDefaults.
    const DiscoveredSystemDefaults system = discoverSystemDefaults();
    const SystemProxySettings& proxy = system.proxy();
    // One key=value line per item; an empty source prints as "none", the enabled flag as 1 or 0,
    // and the other values as returned, empty ones included.
    out << "Source=" << (proxy.source.empty() ? "none" : proxy.source) << "\n"
        << "Enabled=" << (system.proxyEnabled() ? 1 : 0) << "\n"
        << "ProxyServer=" << proxy.proxyServer << "\n"
        << "Bypass=" << proxy.bypass << "\n"
        << "FtpHost=" << system.proxyHost("ftp") << "\n"
        << "FtpPort=" << system.proxyPort("ftp") << "\n"
        << "HttpHost=" << system.proxyHost("http") << "\n"
        << "HttpPort=" << system.proxyPort("http") << "\n"
        << "DefaultDialUpEntry=" << system.defaultDialUpEntry() << "\n";
    return 0;
}

} // namespace

const Command kProxyCommand{"proxy", "",
                            "print the system's proxy (desktop, else environment) and default dial-up entry", run};

} // namespace orv::tools
