#pragma once

#include "core/platform/SystemProxy.h"

#include <functional>
#include <string>

namespace orv {

// The proxy variables of the environment, as curl and most command-line
// programs read them: ftp_proxy, http_proxy, https_proxy, all_proxy (for any
// protocol without its own) and no_proxy, each in lower case, else in upper
// case; an empty variable counts as unset, one that names no usable proxy is
// left out. A SOCKS scheme ("socks5://...") makes the "socks" item.
// no_proxy "*" sends everything direct.
class EnvironmentProxySource : public SystemProxySource {
public:
    // A variable's value; empty when unset.
    using Lookup = std::function<std::string(const std::string& name)>;

    EnvironmentProxySource(); // the process's environment
    explicit EnvironmentProxySource(Lookup lookup);

    SystemProxySettings read() const override;

private:
    Lookup m_lookup;
};

} // namespace orv
