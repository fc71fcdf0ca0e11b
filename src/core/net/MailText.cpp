#include "MailText.h"

#include "core/settings/PasswordCodec.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include <climits>
#include <unistd.h>

namespace orv {

namespace {

// RFC 2047's limit for one encoded word, its charset and markers included.
constexpr std::size_t kMaxEncodedWord = 75;
// Plain header values longer than this are encoded (and so folded).
constexpr std::size_t kMaxPlainHeader = 900;
constexpr std::size_t kMaxSmtpLine = 998;

std::string withoutLineBreaks(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

bool isDomainChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool usableName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.back() != '.' &&
           std::all_of(name.begin(), name.end(), isDomainChar);
}

} // namespace

std::string headerValue(const std::string& text) { return withoutLineBreaks(text); }

std::string encodeHeaderText(const std::string& text)
{
    const std::string flat = withoutLineBreaks(text);
    const bool plain = std::all_of(flat.begin(), flat.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
    if (plain && flat.size() <= kMaxPlainHeader && flat.find("=?") == std::string::npos)
        return flat;

    const bool utf8 = isValidUtf8(flat);
    const std::string prefix = utf8 ? "=?UTF-8?B?" : "=?windows-1252?B?";
    // The bytes whose base64 fits in a word beside the prefix and "?=": 45
    // for UTF-8, 42 for the longer Windows charset name.
    const std::size_t wordBytes = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3;
    std::string out;
    std::size_t i = 0;
    while (i < flat.size()) {
        std::size_t n = std::min(wordBytes, flat.size() - i);
        // A word never splits a UTF-8 character.
        if (utf8)
            while (i + n < flat.size() && (static_cast<unsigned char>(flat[i + n]) & 0xC0) == 0x80)
                --n;
        if (!out.empty())
            out += "\r\n ";
        out += prefix + Base64Encode(std::string_view(flat).substr(i, n)) + "?=";
        i += n;
    }
    return out;
}

std::string rfc5322Date(const LocalDateTime& t)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    long offset = 0;
    int weekday = (t.weekday + 6) % 7; // 1 = Sunday .. 7 = Saturday
    if (std::mktime(&tm) != static_cast<std::time_t>(-1)) {
        offset = tm.tm_gmtoff;
        weekday = tm.tm_wday;
    }
    const char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[weekday % 7], t.day,
                  kMonths[(t.month + 11) % 12], t.year, t.hour, t.minute, t.second, sign, offset / 3600,
                  offset % 3600 / 60);
    return buf;
}

std::string newMessageId(const std::string& domain)
{
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> any;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char buf[96];
    std::snprintf(buf, sizeof buf, "%016llx.%llx", any(device),
                  static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    return "<" + std::string(buf) + "@" + (usableName(domain) ? domain : std::string("localhost")) + ">";
}

TextEncoding chooseTextEncoding(const std::string& text)
{
    TextEncoding e;
    e.charset = isValidUtf8(text) ? "utf-8" : "windows-1252";
    bool eightBit = false;
    bool longLine = false;
    std::size_t lineLength = 0;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            eightBit = true;
        if (c == '\r' || c == '\n') {
            lineLength = 0;
        } else if (++lineLength > kMaxSmtpLine) {
            longLine = true;
        }
    }
    e.encoding = eightBit || longLine ? "quoted-printable" : "7bit";
    return e;
}

std::string heloNameFor(const std::string& senderAddress, const std::string& hostName)
{
    if (usableName(hostName) && hostName.find('.') != std::string::npos)
        return hostName;
    const auto at = senderAddress.rfind('@');
    if (at != std::string::npos) {
        std::string domain = senderAddress.substr(at + 1);
        while (!domain.empty() && (domain.back() == '>' || domain.back() == ' '))
            domain.pop_back();
        if (usableName(domain))
            return domain;
    }
    return usableName(hostName) ? hostName : std::string("localhost");
}

std::string systemHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string attachmentType(const std::string& path)
{
    const auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    return "application/octet-stream";
}

} // namespace orv
