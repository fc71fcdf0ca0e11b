// orvctl version DIR: the Upgrade page's check for a newer version with the
// settings of program directory DIR; the outcome is the page's text.
#include "Command.h"
#include "Interrupt.h"

#include "core/actions/VersionDownload.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/Settings.h"

#include <filesystem>
#include <optional>
#include <ostream>

namespace orv::tools {

namespace {

constexpr const char* kUsage = "usage: orvctl version DIR\n";
constexpr int kProxyType = 1; // "Proxy / Firewall"

// The page's text, its "\r" as line breaks.
void printText(std::ostream& out, std::string text)
{
    // The text is taken by value, so only this copy has its '\r' characters replaced.
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    out << text << std::endl;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Exactly one argument is accepted, and it must not start with "--"; for example "orvctl
    // version --help" prints the usage and returns 2.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        err << kUsage;
        return 2;
    }
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path yield false instead of throwing.
    if (!std::filesystem::is_directory(args[0], ec)) {
        err << "orvctl version: not a folder: " << args[0] << "\n" << kUsage;
        return 2;
    }
    const SettingsFileSet files = programFiles(args[0]);
    const DiscoveredSystemDefaults system = discoverSystemDefaults();
    const AllSettings all = AllSettings::load(LoadContext{files, system, loadScrambleKey(files), false});

    VersionCheckRequest request;
    // The URL comes from MainIni, not from AllSettings. When it is empty, the no-URL text is
    // printed before any connection line, and the exit status is 1.
    request.url = MainIni::load(files).checkVer;
    if (request.url.empty()) {
        printText(out, kVersionCheckNoUrl);
        return 1;
    }
    // The URL is printed through maskedUrl, not as stored.
    out << "Version check: " << maskedUrl(request.url) << "\n";
    // Only the proxy type reads the Upgrade page's proxy fields, and versionCheckProxy can still
    // return Direct.
    if (all.net.type == kProxyType) {
        const VerSettings& v = all.ver;
        request.proxy = versionCheckProxy(v.proxy, v.port, v.proxyIdent, v.proxyUser, v.proxyPassword);
        if (request.proxy.type == ProxyType::Direct)
            out << "Connection: direct (no HTTP proxy named)\n";
        else
            out << "Connection: HTTP proxy " << request.proxy.host << ":" << request.proxy.port
                << (request.proxy.user.empty() ? std::string() : ", authentication as " + request.proxy.user) << "\n";
    } else if (all.net.type == 0 && !all.net.ras.empty()) {
        // Type 0 with a dial-up entry leaves request.proxy at its default; the entry is only
        // mentioned.
        out << "Connection: direct; the dial-up entry \"" << all.net.ras
            << "\" is not dialled here (orvctl dialup dial brings it up)\n";
    } else {
        out << "Connection: direct\n";
    }

    // The StagedFile is built inside the try block because its constructor can throw
    // FileWriteError, and the optional lets it be moved into runVersionCheck afterwards.
    std::optional<StagedFile> download;
    try {
        download.emplace(files.versionFile());
    } catch (const FileWriteError&) {
        printText(out, versionFileRefusedText(files.versionFile()));
        return 1;
    }
    printText(out, kVersionCheckWait);
    StopEvent abort;
    // Ctrl+C is the page's "&Abort".
    const StopOnInterrupt interrupt([&abort] { abort.signal(); });
    const VersionCheckResult result =
        runVersionCheck(request, std::move(*download), &abort, systemClock(),
                        [&out](TraceDirection direction, const std::string& line) {
                            // Each trace line is marked "> " when sent, "< " when received, and "*
                            // " for any other direction.
                            const char* mark = direction == TraceDirection::Sent       ? "> "
                                               : direction == TraceDirection::Received ? "< "
                                                                                       : "* ";
                            out << mark << line << std::endl;
                        });
    // A reason is printed only when the check did not complete and the failure carries one; the
    // page's text follows in either case.
    if (!result.completed && !result.failure.ok())
        out << "Reason: " << result.failure.reason() << "\n";
    printText(out, result.text);
    return result.completed ? 0 : 1;
}

} // namespace

// Although the usage shows DIR as optional, main inserts the program directory when it is left
// out, because "version" is listed among its directory commands with one positional argument.
const Command kVersionCommand{"version", "[DIR]",
                              "check for a newer version with the settings of DIR and print the Upgrade page's outcome",
                              run};

} // namespace orv::tools
