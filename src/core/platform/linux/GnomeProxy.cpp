/*
 * Reads GNOME's manual proxy settings through GIO's GSettings, either from the desktop's store or
 * from a key file backend, and turns them into the shared proxy string. read() first makes sure a
 * dconf read would find a session bus. It then finds the schema source, opens the main proxy
 * schema and checks its mode. Last, it opens each per-protocol child schema to collect a host and
 * a port. SchemaValues wraps one schema and reads only keys whose declared type matches. The
 * unique_ptr deleters release each GLib object when its scope ends.
 */
#include "GnomeProxy.h"

#include "ProxyUrl.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace orv {

namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

// These deleters let std::unique_ptr drop GLib references with the matching unref call.
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* p) const { g_settings_schema_unref(p); }
};
struct SourceUnref {
    void operator()(GSettingsSchemaSource* p) const { g_settings_schema_source_unref(p); }
};
struct VariantUnref {
    void operator()(GVariant* p) const { g_variant_unref(p); }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;
using BackendPtr = std::unique_ptr<GSettingsBackend, GObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using SourcePtr = std::unique_ptr<GSettingsSchemaSource, SourceUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The system's schemas, or those compiled in a folder; nothing when there
// are none. Never warns: a machine without GNOME settings is ordinary.
SourcePtr schemaSource(const std::string& dir)
{
    // An empty folder means the default source, which GIO keeps. A reference is taken before it
    // goes into a pointer that will unref it.
    if (dir.empty()) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        return SourcePtr(source ? g_settings_schema_source_ref(source) : nullptr);
    }
    GError* error = nullptr;
    // Any error is discarded, such as a folder with no compiled schemas, and the source comes back
    // null.
    SourcePtr source(g_settings_schema_source_new_from_directory(dir.c_str(), nullptr, FALSE, &error));
    g_clear_error(&error);
    return source;
}

// One schema and its values. Every value is read only when the installed
// schema declares the key with the expected type: GIO aborts the program
// on anything else.
class SchemaValues {
public:
    // The lookup is recursive (TRUE), so schemas held by parent sources are found too. When the
    // schema is missing, no GSettings is made and the object tests false.
    SchemaValues(GSettingsSchemaSource* source, const char* id, GSettingsBackend* backend)
        : m_schema(g_settings_schema_source_lookup(source, id, TRUE))
    {
        if (m_schema)
            m_settings.reset(g_settings_new_full(m_schema.get(), backend, nullptr));
    }
    explicit operator bool() const { return m_settings != nullptr; }

    std::optional<std::string> text(const char* key) const
    {
        const VariantPtr v = value(key, G_VARIANT_TYPE_STRING);
        // The text is copied while the variant is still held, since g_variant_get_string points
        // into it.
        return v ? std::optional<std::string>(g_variant_get_string(v.get(), nullptr)) : std::nullopt;
    }
    int integer(const char* key) const
    {
        const VariantPtr v = value(key, G_VARIANT_TYPE_INT32);
        // A missing or mistyped key reads as 0, which read() treats as no port.
        return v ? g_variant_get_int32(v.get()) : 0;
    }
    std::string joined(const char* key) const
    {
        std::string out;
        if (const VariantPtr v = value(key, G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize n = 0;
            // Only the array from g_variant_get_strv is freed: its strings belong to the variant,
            // which VariantPtr releases.
            const gchar** items = g_variant_get_strv(v.get(), &n);
            for (gsize i = 0; i < n; ++i)
                out += (out.empty() ? "" : ",") + std::string(items[i]);
            g_free(items);
        }
        return out;
    }

private:
    VariantPtr value(const char* key, const GVariantType* type) const
    {
        // Checking the key before asking for its value keeps GIO from being asked for a key the
        // schema lacks.
        if (!m_settings || !g_settings_schema_has_key(m_schema.get(), key))
            return nullptr;
        GSettingsSchemaKey* k = g_settings_schema_get_key(m_schema.get(), key);
        const bool typed = g_variant_type_equal(g_settings_schema_key_get_value_type(k), type);
        g_settings_schema_key_unref(k);
        return typed ? VariantPtr(g_settings_get_value(m_settings.get(), key)) : nullptr;
    }

    SchemaPtr m_schema;
    SettingsPtr m_settings;
};

std::string processVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

// Whether GIO would read the settings through dconf, which talks to the
// session bus (and without one, starts one).
bool dconfBackend(const EnvironmentLookup& lookup)
{
    const std::string backend = lookup("GSETTINGS_BACKEND");
    // An unset GSETTINGS_BACKEND is treated as dconf as well.
    return backend.empty() || backend == "dconf";
}

} // namespace

bool sessionBusAvailable(const EnvironmentLookup& lookup)
{
    // An explicit bus address counts without being checked. Otherwise a socket named "bus" must
    // exist in XDG_RUNTIME_DIR.
    if (!lookup("DBUS_SESSION_BUS_ADDRESS").empty())
        return true;
    const std::string runtime = lookup("XDG_RUNTIME_DIR");
    struct stat st {};
    return !runtime.empty() && ::stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool GnomeProxySource::schemaInstalled(const std::string& schemaDir)
{
    const SourcePtr source = schemaSource(schemaDir);
    return source && SchemaPtr(g_settings_schema_source_lookup(source.get(), kProxySchema, TRUE)) != nullptr;
}

SystemProxySettings GnomeProxySource::read() const
{
    SystemProxySettings s;
    const EnvironmentLookup lookup = m_environment ? m_environment : processVariable;
    // Only a dconf read needs the bus. A key file, or another backend named in the environment, is
    // read without one.
    if (m_options.keyfile.empty() && dconfBackend(lookup) && !sessionBusAvailable(lookup))
        return s;
    const SourcePtr source = schemaSource(m_options.schemaDir);
    if (!source)
        return s;
    BackendPtr backend;
    if (!m_options.keyfile.empty())
        backend.reset(g_keyfile_settings_backend_new(m_options.keyfile.c_str(), "/", nullptr));
    const SchemaValues proxy(source.get(), kProxySchema, backend.get());
    // A missing mode key gives nullopt, which compares unequal to "manual", so the result is the
    // empty settings.
    if (!proxy || proxy.text("mode") != "manual")
        return s;

    ProxyAddresses proxies;
    for (const char* name : {"ftp", "http", "https", "socks"}) {
        // Child schemas are named by appending ".ftp", ".http" and so on to the main id. A missing
        // child tests false, its port reads 0, and that protocol is skipped.
        const SchemaValues one(source.get(), (std::string(kProxySchema) + "." + name).c_str(), backend.get());
        const int port = one.integer("port");
        // A host typed as an address ("http://user@proxy/") still names the proxy.
        const auto url = parseProxyUrl(one.text("host").value_or(""));
        // Example: host "proxy" with port 3128 fills the http slot with "proxy" and "3128". Port 0
        // or 70000 leaves the slot empty, whatever the host.
        if (url && port > 0 && port <= 65535)
            proxies[static_cast<std::size_t>(ProxyProtocolIndex(name))] = {url->host, std::to_string(port)};
    }
    s.proxyServer = FormatProxyServer(proxies);
    s.enabled = !s.proxyServer.empty();
    // The bypass list and source are set only when at least one proxy was found, so "manual" with
    // no usable host gives the default settings.
    if (s.enabled) {
        s.bypass = proxy.joined("ignore-hosts");
        s.source = "desktop";
    }
    return s;
}

} // namespace orv
