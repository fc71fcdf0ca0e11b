#pragma once

#include "core/platform/SystemProxy.h"

#include <functional>
#include <string>

namespace orv {

// GNOME's proxy settings (GSettings "org.gnome.system.proxy"), read through
// GIO from the desktop's settings store (dconf): only the "manual" mode
// names proxies; "none" and "auto" (a proxy script, never run here) name
// none. Each of the http, https, ftp and socks proxies counts when its host
// is set and its port is not 0, as GNOME itself decides. Without the schema
// (no GNOME settings installed) the desktop names nothing, silently.
// The desktop's store is read only when a session bus exists: without one
// (a minimal window manager, a dialog over ssh -X) GIO would start a bus
// daemon at every start; the other sources answer then.
// A settings backend chosen in GSETTINGS_BACKEND other than dconf needs no
// bus and is read.
class GnomeProxySource : public SystemProxySource {
public:
    struct Options {
        std::string schemaDir; // compiled schemas; empty: the system's
        std::string keyfile;   // a GSettings key file in place of the desktop's store; empty: the desktop's
    };

    GnomeProxySource() = default;
    // environment: where the session bus is looked for; empty: the process's.
    explicit GnomeProxySource(Options options, EnvironmentLookup environment = {})
        : m_options(std::move(options)), m_environment(std::move(environment))
    {
    }

    SystemProxySettings read() const override;

    // Whether the schema is installed (the system's, or in schemaDir).
    static bool schemaInstalled(const std::string& schemaDir = {});

private:
    Options m_options;
    EnvironmentLookup m_environment;
};

} // namespace orv
