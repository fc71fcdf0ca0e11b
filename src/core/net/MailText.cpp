/*
 * Helpers that build the text of an outgoing mail: single-line header values, folded address
 * headers, RFC 2047 encoded words and envelope addresses for MAIL FROM and RCPT TO. Others give
 * the Date and Message-ID values, the body's charset and transfer encoding, the EHLO name and an
 * attachment's content type. Each function stands alone with no shared state. Line breaks in typed
 * text become spaces, so a value cannot start a new header line.
 */
#include "MailText.h"

#include "core/settings/PasswordCodec.h"
#include "core/settings/Settings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include <climits>
#include <unistd.h>

namespace orv {

namespace {

// RFC 2047's limit for one encoded word, its charset and markers included.
constexpr std::size_t kMaxEncodedWord = 75;
// Plain header values longer than this are encoded (and so folded).
constexpr std::size_t kMaxPlainHeader = 900;
// SMTP's longest text line without its CRLF; a longer body line forces quoted-printable.
constexpr std::size_t kMaxSmtpLine = 998;
// RFC 5322's recommended line length, which folding keeps to where it can.
constexpr std::size_t kFoldedLine = 78;
// RFC 5321's longest path is 256 octets, its angle brackets included.
constexpr std::size_t kMaxAddress = 254;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Each CR and LF becomes one space, so the length is unchanged.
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

// A name usable after "@" in a Message-ID or as an EHLO name: letters, digits, "-" and ".",
// neither starting nor ending with a dot.
bool usableName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.back() != '.' &&
           std::all_of(name.begin(), name.end(), isDomainChar);
}

} // namespace

std::string headerValue(const std::string& text) { return withoutLineBreaks(text); }

std::string addressHeader(const std::string& name, const std::string& typed)
{
    const std::string value = withoutLineBreaks(typed);
    // The value cut where a fold may go: before a run of blanks (the fold
    // keeps the blanks), or after a "," or ";" between addresses that no
    // blank follows (a fold there adds one, which the address list allows).
    // Quoted strings, comments and angle brackets are never cut after
    // their separators.
    struct Piece {
        std::string text;
        bool addsBlank = false;
    };
    // Starts with one empty piece, which holds the first word and always stays on the "Name: "
    // line.
    std::vector<Piece> pieces(1);
    bool quoted = false;
    bool escaped = false;
    bool angle = false;
    int comment = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A blank after a non-blank starts a new piece, so "a b  c" splits into "a", " b" and "
        // c", and a fold before a piece leaves its blanks at the start of the continuation line.
        if (isBlank(c) && i > 0 && !isBlank(value[i - 1]))
            pieces.push_back({});
        pieces.back().text += c;
        if (escaped) {
            escaped = false;
        } else if (c == '\\' && (quoted || comment > 0)) {
            escaped = true;
        } else if (c == '"' && comment == 0) {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(')
                ++comment;
            else if (c == ')' && comment > 0)
                --comment;
            else if (comment == 0 && (c == '<' || c == '>'))
                angle = c == '<';
            else if (comment == 0 && !angle && (c == ',' || c == ';') && i + 1 < value.size() &&
                     !isBlank(value[i + 1]))
                pieces.push_back({{}, true});
        }
    }
    std::string out = name + ": " + pieces.front().text;
    std::size_t lineLength = out.size();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const std::size_t length = p.text.size() + (p.addsBlank ? 1 : 0);
        // No line of blanks alone: trailing blanks stay where they are.
        const bool onlyBlanks = p.text.find_first_not_of(" \t") == std::string::npos;
        // A piece that would take the line past 78 starts a new one; a piece too long by itself
        // still goes whole onto its own line, so a line can exceed 78.
        if (lineLength + length > kFoldedLine && !onlyBlanks) {
            out += p.addsBlank ? "\r\n " : "\r\n";
            lineLength = p.addsBlank ? 1 : 0;
        }
        out += p.text;
        lineLength += p.text.size();
    }
    return out;
}

std::optional<std::string> envelopeAddress(const std::string& typed)
{
    // Where `wanted` stands outside quoted strings, from `from` on.
    const auto find = [&typed](char wanted, std::size_t from) {
        // Inside quotes a backslash skips the next character, so an escaped quote does not end the
        // quoted string.
        bool quoted = false;
        for (std::size_t i = from; i < typed.size(); ++i) {
            if (quoted && typed[i] == '\\')
                ++i;
            else if (typed[i] == '"')
                quoted = !quoted;
            else if (!quoted && typed[i] == wanted)
                return i;
        }
        return std::string::npos;
    };
    std::string address;
    if (const std::size_t open = find('<', 0); open != std::string::npos) {
        const std::size_t close = find('>', open + 1);
        if (close == std::string::npos)
            return std::nullopt;
        address = typed.substr(open + 1, close - open - 1);
    } else {
        // Without angle brackets the whole text, trimmed of outer blanks, is the address; text of
        // blanks only leaves it empty and so refused.
        const std::size_t b = typed.find_first_not_of(" \t");
        const std::size_t e = typed.find_last_not_of(" \t");
        if (b != std::string::npos)
            address = typed.substr(b, e - b + 1);
    }
    if (address.empty() || address.size() > kMaxAddress || !isValidUtf8(address))
        return std::nullopt;
    bool quoted = false;
    bool escaped = false;
    // Blanks and angle brackets are allowed only inside quotes; a quote left open or a trailing
    // backslash refuses the address.
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return std::nullopt;
        if (escaped)
            escaped = false;
        else if (quoted && c == '\\')
            escaped = true;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '<' || c == '>'))
            return std::nullopt;
    }
    if (quoted || escaped)
        return std::nullopt;
    return address;
}

std::string encodeHeaderText(const std::string& text)
{
    const std::string flat = withoutLineBreaks(text);
    const bool plain = std::all_of(flat.begin(), flat.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
    // Text holding "=?" is encoded even when plain, since left as it is it could be read as the
    // start of an encoded word.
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
        // Each word takes at most wordBytes source bytes. With UTF-8, if the byte at the cut is a
        // continuation byte (10xxxxxx), n backs off until the cut falls before a character's first
        // byte.
        std::size_t n = std::min(wordBytes, flat.size() - i);
        // A word never splits a UTF-8 character.
        if (utf8)
            while (i + n < flat.size() && (static_cast<unsigned char>(flat[i + n]) & 0xC0) == 0x80)
                --n;
        // Words after the first go on a folded continuation line, one word per line.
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
    // -1 lets mktime decide whether daylight saving applies, so tm_gmtoff is the offset in force
    // at that moment.
    tm.tm_isdst = -1;
    long offset = 0;
    // Fallback when mktime fails: a weekday of 1 (Sunday) gives (1 + 6) % 7 = 0, the index of
    // "Sun".
    int weekday = (t.weekday + 6) % 7; // 1 = Sunday .. 7 = Saturday
    if (std::mktime(&tm) != static_cast<std::time_t>(-1)) {
        offset = tm.tm_gmtoff;
        weekday = tm.tm_wday;
    }
    const char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char buf[64];
    // An offset of -5400 seconds prints as "-0130": the sign first, then 5400 / 3600 = 1 hour and
    // 5400 % 3600 / 60 = 30 minutes.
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
    // 16 hex digits of a random 64-bit number, then the microseconds since the epoch in hex; an
    // unusable domain is replaced by "localhost".
    std::snprintf(buf, sizeof buf, "%016llx.%llx", any(device),
                  static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    return "<" + std::string(buf) + "@" + (usableName(domain) ? domain : std::string("localhost")) + ">";
}

TextEncoding chooseTextEncoding(const std::string& text)
{
    TextEncoding e;
    e.charset = isValidUtf8(text) ? "utf-8" : "windows-1252";
    bool notSevenBit = false;
    bool longLine = false;
    std::size_t lineLength = 0;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            notSevenBit = true;
        // The length counts bytes since the last CR or LF, so the 999th byte of a line marks it
        // too long.
        if (c == '\r' || c == '\n') {
            lineLength = 0;
        } else if (++lineLength > kMaxSmtpLine) {
            longLine = true;
        }
    }
    e.encoding = notSevenBit || longLine ? "quoted-printable" : "7bit";
    return e;
}

std::string heloNameFor(const std::string& senderAddress, const std::string& hostName)
{
    if (usableName(hostName) && hostName.find('.') != std::string::npos)
        return hostName;
    // When the typed sender has no valid envelope address the raw text is searched instead, with
    // trailing ">" and blanks dropped from its domain.
    const std::string address = envelopeAddress(senderAddress).value_or(senderAddress);
    const auto at = address.rfind('@');
    if (at != std::string::npos) {
        std::string domain = address.substr(at + 1);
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
    // The buffer is zeroed and one byte is kept back, so the name stays NUL-terminated even when
    // the call truncates it.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string attachmentType(const std::string& path)
{
    // The extension is whatever follows the last dot of the path, compared in lower case.
    const auto dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    return "application/octet-stream";
}

} // namespace orv
