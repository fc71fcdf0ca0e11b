#pragma once

#include "core/platform/SystemProxy.h"

#include <string>

namespace orv {

// GNOME's proxy settings (GSettings "org.gnome.system.proxy"), read through
// GIO from the desktop's settings store (dconf): only the "manual" mode
// names proxies; "none" and "auto" (a proxy script, never run here) name
// none. Each of the http, https, ftp and socks proxies counts when its host
// is set and its port is not 0, as GNOME itself decides. Without the schema
// (no GNOME settings installed) the desktop names nothing, silently.
class GnomeProxySource : public SystemProxySource {
public:
    struct Options {
        std::string schemaDir; // compiled schemas; empty: the system's
        std::string keyfile;   // a GSettings key file in place of the desktop's store; empty: the desktop's
    };

    GnomeProxySource() = default;
    explicit GnomeProxySource(Options options) : m_options(std::move(options)) {}

    SystemProxySettings read() const override;

    // Whether the schema is installed (the system's, or in schemaDir).
    static bool schemaInstalled(const std::string& schemaDir = {});

private:
    Options m_options;
};

} // namespace orv
