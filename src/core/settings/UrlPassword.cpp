#include "UrlPassword.h"

#include <cctype>

namespace orv {

namespace {

bool isSchemeChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Masks the password of the authority that begins at `start` and ends
// before the first of `ends`; returns where the authority ends.
std::size_t maskAuthority(std::string& text, std::size_t start, const std::string& ends)
{
    std::size_t end = text.find_first_of(ends, start);
    if (end == std::string::npos)
        end = text.size();
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start)
        return end;
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon >= at)
        return end;
    text.replace(colon + 1, at - colon - 1, "****");
    return end - (at - colon - 1) + 4;
}

} // namespace

std::string maskAddressPasswords(const std::string& text)
{
    // What ends an address's authority in a URL, and what libcurl never
    // lets into one (blanks, controls): quotes and brackets may stand in a
    // password.
    static const std::string ends = [] {
        std::string e = "/?# ";
        for (char c = 0; c < 0x20; ++c)
            e += c;
        return e + '\x7f';
    }();
    std::string shown = text;
    for (std::size_t mark = shown.find("://"); mark != std::string::npos; mark = shown.find("://", mark)) {
        // A scheme, at least one letter long, stands before the mark.
        if (mark == 0 || !isSchemeChar(shown[mark - 1])) {
            mark += 3;
            continue;
        }
        mark = maskAuthority(shown, mark + 3, ends);
    }
    return shown;
}

std::string maskedUrl(const std::string& url)
{
    std::string shown = url;
    const std::size_t scheme = shown.find("://");
    maskAuthority(shown, scheme == std::string::npos ? 0 : scheme + 3, std::string("/?#"));
    return shown;
}

bool urlHoldsPassword(const std::string& url)
{
    return maskedUrl(url) != url;
}

} // namespace orv
