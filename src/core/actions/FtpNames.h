#pragma once

#include <string>
#include <string_view>

namespace orv {

// The extension of a path as the scanner sees it: from the last "." of the
// file name on, dot included; empty without one.
std::string_view fileExtension(std::string_view path);
// The file name of a path without its folder.
std::string_view fileNameOf(std::string_view path);

// Whether a file is sent as a picture: its extension is exactly ".jpg"
// (".JPG" and ".jpeg" are not); only such files are converted for mobile
// telephones.
bool isFtpPicture(std::string_view path);

// Letters A to Z in lower case; every other byte, UTF-8 included, is kept.
std::string asciiLowercase(std::string_view text);

// The names the files of one upload run get on the server, in list order.
// Pictures are numbered so that the web page can refer to them (IMAGE01.jpg,
// IMAGE02.jpg, ...); any other file keeps its own name. Names are returned
// byte for byte (spaces, "#", "%", UTF-8): escaping them for the transfer is
// the client's business.
class FtpRemoteNames {
public:
    explicit FtpRemoteNames(bool forceLowercase) : m_forceLowercase(forceLowercase) {}

    // The remote name of the next file that exists (a missing file is
    // skipped before it gets a number).
    std::string next(std::string_view localPath);

    // Pictures numbered so far in this run.
    int pictureCount() const { return m_pictureCount; }

private:
    bool m_forceLowercase;
    int m_pictureCount = 0;
};

} // namespace orv
