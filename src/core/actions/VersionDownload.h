#pragma once

#include "core/base/Clock.h"
#include "core/base/StopEvent.h"
#include "core/base/Version.h"
#include "core/net/HttpClient.h"
#include "core/platform/StagedFile.h"

#include <cstddef>
#include <string>

namespace orv {

class ProfileFile;

// The version this program is; the version file names the latest one.
// No version file comes near: a larger answer is not one.
inline constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;

// Texts of the check's outcome ("\r" breaks lines).
inline constexpr const char* kVersionCheckWait = "Verify... please wait.";
inline constexpr const char* kVersionCheckNoUrl = "URL invalid or inaccessible\rto check version.";

struct VersionCheckRequest {
    std::string url; // "CheckVer" of the main settings file
    ProxySettings proxy{};
};

struct VersionCheckResult {
    bool completed = false; // the version file came and was read
    std::string text;       // the outcome for the user
    NetError failure{};     // why it did not complete
};

// The HTTP proxy of the check from the Upgrade page's fields: none without
// a host; port 80 when the field is empty; the log-in only when asked for.
ProxySettings versionCheckProxy(const std::string& host, const std::string& port, bool authenticate,
                                const std::string& user, const std::string& password);

// The outcome of a version file read with the settings reader: the newer
// version ("VerRef" differing in any way from ours) and what it brings,
// else that ours is the latest; then the message for all users.
std::string versionFileText(const ProfileFile& versionFile);
// The outcome of a failed download: the HTTP status and reason, the abort
// as the status 404, or the network failure.
std::string versionFailureText(const NetError& error);
// The version file cannot be created (or put in place).
std::string versionFileRefusedText(const std::string& path);

// Downloads the version file into `download` (staged beside the version
// file before the check begins, since the folder may refuse it) and reads
// it once it took the version file's place; a failed download leaves the
// last good one. Blocks until done; the stop event ends it at once (the
// abort). Runs on any thread; the wire's lines go to trace.
VersionCheckResult runVersionCheck(const VersionCheckRequest& request, StagedFile download, const StopEvent* stop,
                                   Clock& clock, HttpClient::TraceHandler trace = {});

} // namespace orv
