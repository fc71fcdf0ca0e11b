#pragma once

#include "TempDir.h"
#include "core/platform/Spawn.h"
#include "core/settings/Settings.h"

#include <csignal>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <grp.h>
#include <unistd.h>

namespace orv::test {

// A system that has a proxy, a default dial-up entry and so on.
class FakeSystemDefaults : public SystemDefaults {
public:
    bool enabled = true;
    std::map<std::string, std::string> hosts{{"ftp", "ftp-proxy.lan"}, {"http", "http-proxy.lan"}};
    std::map<std::string, std::string> ports{{"ftp", "2121"}, {"http", "3128"}};
    std::string dialUp = "My provider";

    bool proxyEnabled() const override { return enabled; }
    std::string proxyHost(const std::string& p) const override { return hosts.count(p) ? hosts.at(p) : ""; }
    std::string proxyPort(const std::string& p) const override { return ports.count(p) ? ports.at(p) : ""; }
    std::string defaultDialUpEntry() const override { return dialUp; }
};

// A program directory in a temporary folder, with its file table.
struct ProgramDir {
    TempDir dir;
    SettingsFileSet files{dir.dir() + "orvsetup", "/tmp"};
    SystemDefaults none;

    LoadContext context(const SystemDefaults& system) const { return {files, system, loadScrambleKey(files)}; }
    AllSettings load() const { return AllSettings::load(context(none)); }
    AllSettings load(const SystemDefaults& system) const { return AllSettings::load(context(system)); }
    std::string path(SettingsFile f) const { return files[f]; }
    void write(SettingsFile f, const std::string& bytes) const { writeFile(files[f], bytes); }
    std::string read(SettingsFile f) const { return readFile(files[f]); }
};

// Every key of a struct as "Key=value" lines, through its key table.
template <class T>
std::string dumpKeys(const T& s, bool numbersOnly = false)
{
    std::ostringstream out;
    for (const auto& k : T::keys()) {
        switch (k.type) {
        case KeyType::Integer: out << k.name << "=" << s.*k.integer << "\n"; break;
        case KeyType::Boolean: out << k.name << "=" << (s.*k.boolean ? 1 : 0) << "\n"; break;
        case KeyType::String:
        case KeyType::Password:
            if (!numbersOnly)
                out << k.name << "=" << s.*k.text << "\n";
            break;
        }
    }
    return out.str();
}

inline std::string dumpAll(const AllSettings& a, bool numbersOnly = false)
{
    return dumpKeys(a.param, numbersOnly) + dumpKeys(a.image, numbersOnly) + dumpKeys(a.alerte, numbersOnly) +
           dumpKeys(a.prog, numbersOnly) + dumpKeys(a.net, numbersOnly) + dumpKeys(a.smtp, numbersOnly) +
           dumpKeys(a.ftp, numbersOnly) + dumpKeys(a.fax, numbersOnly) + dumpKeys(a.ver, numbersOnly);
}

// Runs f in a child process, as user nobody when asked, and gives its exit
// code; -1 when it did not end within timeoutMs (a read that hangs) or
// could not become nobody. Keeps a test from hanging on the fault it checks.
inline int runInChild(const std::function<int()>& f, bool asNobody = false, int timeoutMs = 10000)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(f());
    }
    if (pid < 0)
        return -1;
    const auto code = waitForExit(pid, timeoutMs);
    if (!code) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, -1);
        return -1;
    }
    return *code == 99 && asNobody ? -1 : *code;
}

} // namespace orv::test
