#pragma once

#include <string>

namespace orv {

// Values the system provides as defaults for some settings (the proxy the
// desktop uses, the default dial-up entry). The platform fills it in; the
// plain object answers "none" everywhere.
class SystemDefaults {
public:
    virtual ~SystemDefaults() = default;
    // Whether the system routes Internet traffic through a proxy.
    virtual bool proxyEnabled() const { return false; }
    // Proxy host and port for a protocol ("ftp", "http"); empty when none.
    virtual std::string proxyHost(const std::string& /*protocol*/) const { return {}; }
    virtual std::string proxyPort(const std::string& /*protocol*/) const { return {}; }
    virtual std::string defaultDialUpEntry() const { return {}; }
};

} // namespace orv
