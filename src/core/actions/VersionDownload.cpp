/*
 * Checks for a newer program version over HTTP. runVersionCheck downloads the version file,
 * through an HTTP proxy when one is set, into a staged file. It puts that file in place only after
 * a successful transfer, then turns the outcome into one of the user texts built here. The stop
 * event and the clock go to the transfer, so an abort or a test clock governs its limits.
 */
#include "VersionDownload.h"

#include "core/net/NetAddress.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/ProfileFile.h"

#include <chrono>

namespace orv {

namespace {

using namespace std::chrono_literals;

// Long enough for a slow dial-up line, short enough that a server that went
// quiet does not keep the page waiting; the user may abort at any time.
const TransferLimits kLimits{120s, 30s};

// No port: the web's own. A port that is no number is 0, refused when the
// proxy is set.
int portOf(const std::string& text) { return text.empty() ? 80 : portNumber(text); }

} // namespace

ProxySettings versionCheckProxy(const std::string& host, const std::string& port, bool authenticate,
                                const std::string& user, const std::string& password)
{
    ProxySettings proxy;
    // With no host the default ProxySettings is returned, so the request goes direct.
    if (host.empty())
        return proxy;
    proxy.type = ProxyType::Http;
    proxy.host = host;
    // An empty field gives 80; "8080" gives 8080.
    proxy.port = portOf(port);
    if (authenticate) {
        proxy.user = user;
        proxy.password = password;
    }
    return proxy;
}

std::string versionFileText(const ProfileFile& versionFile)
{
    // A file without VerRef defaults to our own version and so reads as "latest".
    const std::string verRef = versionFile.readString("VersionFR", "VerRef", kProgramVersion);
    const std::string verNew = versionFile.readString("VersionFR", "VerNew", "");
    const std::string info = versionFile.readString("InfoFR", "Info", "");
    // Any other text counts as new: versions have no order.
    std::string text = verRef != kProgramVersion ? "New version:\r" + verRef + "\r" +
                                                       "available on the author of Internet site." + "\r" + "\r" +
                                                       "New:" + "\r" + verNew
                                                 : std::string("You are currently using the last version.");
    // Info follows either text after an empty line.
    if (!info.empty())
        text += "\r\r" + info;
    return text;
}

std::string versionFailureText(const NetError& error)
{
    if (error.kind == NetErrorKind::Aborted)
        return "Failed : 404 Connection aborted on request";
    // For example, reply 503 "Service Unavailable" gives "Failed : 503 Service Unavailable". A
    // refusal without a code falls through to the general text.
    if (error.kind == NetErrorKind::ServerRefused && error.replyCode > 0)
        return "Failed : " + std::to_string(error.replyCode) + " " + error.replyText;
    return "Fail: Unable to check the last version.";
}

std::string versionFileRefusedText(const std::string& path) { return "Fail: Unable to create the file\r" + path; }

VersionCheckResult runVersionCheck(const VersionCheckRequest& request, StagedFile download, const StopEvent* stop,
                                   Clock& clock, HttpClient::TraceHandler trace)
{
    VersionCheckResult result;
    HttpClient client;
    client.transfer().setClock(clock);
    client.transfer().setStopEvent(stop);
    client.setTraceHandler(std::move(trace));
    HttpGetRequest get;
    get.url = request.url;
    get.proxy = request.proxy;
    get.maxBodyBytes = kMaxVersionFileBytes;
    // Each received chunk goes straight to the staged file. The callback returns what write()
    // returned, and the body is capped at kMaxVersionFileBytes.
    result.failure = client.get(get, kLimits, [&](const char* data, std::size_t size) { return download.write(data, size); });
    if (!result.failure.ok()) {
        // Dropping the staged copy leaves the previous version file untouched.
        download.discard();
        result.text = versionFailureText(result.failure);
        return result;
    }
    // Taken before commit so the error text can name the path even if commit throws.
    const std::string path = download.target();
    try {
        download.commit();
    } catch (const FileWriteError&) {
        result.failure = makeNetError(NetErrorKind::LocalFile, "The version file cannot be written: " + path);
        result.text = versionFileRefusedText(path);
        return result;
    }
    result.completed = true;
    // Read back from the committed path, not from the received bytes.
    result.text = versionFileText(ProfileFile::load(path));
    return result;
}

} // namespace orv
