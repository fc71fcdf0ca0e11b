#pragma once

// The dialog fixture with system proxy defaults a test can set, and small
// helpers for the settings files of the connection, fax and upgrade pages.

#include "DialogFixture.h"

#include "core/settings/ProfileFile.h"
#include "gui/OptionsWidgets.h"

#include <QAbstractButton>
#include <QPushButton>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

class FakeSystem : public SystemDefaults {
public:
    bool proxyEnabled() const override { return enabled; }
    std::string proxyHost(const std::string& protocol) const override
    {
        const auto it = hosts.find(protocol);
        return it == hosts.end() ? std::string() : it->second;
    }
    std::string proxyPort(const std::string& protocol) const override
    {
        const auto it = ports.find(protocol);
        return it == ports.end() ? std::string() : it->second;
    }
    bool enabled = false;
    std::map<std::string, std::string> hosts;
    std::map<std::string, std::string> ports;
};

class NetFaxFixture : public DialogFixture {
protected:
    // Opens (or re-opens) the dialog with the fake system defaults.
    TFormOptions& openWithSystem() { return openWithSystem(fakeSystem); }
    // The same with other system defaults, which must outlive the dialog.
    TFormOptions& openWithSystem(const SystemDefaults& defaults)
    {
        form.reset();
        help = std::make_shared<RecordingHelp>();
        OptionsServices services;
        services.help = help;
        services.openTextFile = [](const std::string&) { return true; };
        form = std::make_unique<TFormOptions>(files, defaults, services);
        return *form;
    }

    // A settings file holding the given keys in section "Setup".
    void writeSetup(SettingsFile file, const std::vector<std::pair<std::string, std::string>>& keys)
    {
        std::string text = "[Setup]\r\n";
        for (const auto& [key, value] : keys)
            text += key + "=" + value + "\r\n";
        writeFile(files[file], text);
    }

    std::optional<std::string> storedValue(SettingsFile file, const std::string& key) const
    {
        return ProfileFile::load(files[file]).value("Setup", key);
    }

    void apply()
    {
        form->SetModified(true);
        form->BitBtnApply()->click();
        ASSERT_FALSE(form->isModified());
    }

    FakeSystem fakeSystem;
};

} // namespace orv::test
