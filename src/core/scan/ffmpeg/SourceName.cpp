/*
 * Sorts a "Driver" setting into the kind of source and the location to open, by its leading text
 * after trimming, and gives a form of any name fit to show with passwords masked. Schemes are
 * tested case-insensitively in a fixed order and the first match wins; "/dev/" must match exactly;
 * anything else becomes a file if it has a slash, otherwise the first camera.
 */
#include "SourceName.h"

#include "core/settings/UrlPassword.h"

#include <algorithm>
#include <cctype>

namespace orv::scan {

namespace {

// False when the text is shorter than the prefix, so std::equal never reads past its end.
bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Only spaces and tabs are cut, at both ends; an all-blank name gives an empty string, e.g. "
// /dev/video0\t" becomes "/dev/video0".
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

SourceName classifySource(const std::string& driver)
{
    const std::string name = trimmed(driver);
    if (name.empty())
        return {SourceKind::FirstCamera, {}};
    // The six characters of "lavfi:" are dropped, leaving only the graph: "LAVFI:testsrc" gives
    // "testsrc". URLs keep their scheme.
    if (startsWithNoCase(name, "lavfi:"))
        return {SourceKind::Lavfi, name.substr(6)};
    if (startsWithNoCase(name, "rtsp://") || startsWithNoCase(name, "rtsps://"))
        return {SourceKind::Rtsp, name};
    if (startsWithNoCase(name, "http://") || startsWithNoCase(name, "https://"))
        return {SourceKind::Http, name};
    if (startsWithNoCase(name, "file://"))
        return {SourceKind::File, name.substr(7)};
    if (name.rfind("/dev/", 0) == 0)
        return {SourceKind::V4l2Device, name};
    // A path of ours has a slash; a driver name carried over from Windows
    // ("Microsoft WDM Image Capture (Win32)") has none, nor a URL scheme.
    if (name.find('/') != std::string::npos)
        return {SourceKind::File, name};
    // The location is empty, so the caller picks the device itself.
    return {SourceKind::FirstCamera, {}};
}

std::string maskedSourceName(const std::string& driver)
{
    return maskedUrl(driver);
}

} // namespace orv::scan
