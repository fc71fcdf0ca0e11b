/*
 * Splits paths at their last "/" and ".", and names the files of an upload run on the server,
 * numbering only ".jpg" pictures.
 */
#include "FtpNames.h"

#include <cstdio>

namespace orv {

std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view fileExtension(std::string_view path)
{
    // The dot is searched in the file name only, so "a.d/file" has no extension.
    const std::string_view name = fileNameOf(path);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool isFtpPicture(std::string_view path)
{
    return fileExtension(path) == ".jpg";
}

std::string asciiLowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string FtpRemoteNames::next(std::string_view localPath)
{
    std::string name;
    if (isFtpPicture(localPath)) {
        char number[16];
        // The counter is raised first, so the first picture is 01. "%.2d" pads to two digits
        // without truncating: 100 stays "100".
        std::snprintf(number, sizeof number, "%.2d", ++m_pictureCount);
        name = std::string("IMAGE") + number + std::string(fileExtension(localPath));
    } else {
        name = std::string(fileNameOf(localPath));
    }
    // Lowercasing also applies to numbered names: IMAGE01.jpg becomes image01.jpg.
    return m_forceLowercase ? asciiLowercase(name) : name;
}

} // namespace orv
