// libFuzzer target for the texts of the alarm e-mail, which come from the
// settings files (subject, comment, sender address) and the system (host
// name): whatever they hold, a header value is one line (or encoded words
// folded between them) that reads back as the text, and the names given
// to the server are host names.
//
// Input: the text, the sender's address and the host name, separated by
// NUL bytes.
#include "FuzzSupport.h"
#include "core/net/MailText.h"
#include "core/settings/PasswordCodec.h"
#include "core/settings/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using orv::fuzz::check;

std::string base64Decode(std::string_view text)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    check(text.size() % 4 == 0);
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const auto at = kAlphabet.find(c);
        check(at != std::string_view::npos);
        bits = bits << 6 | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

bool hostName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.back() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
           });
}

std::string flat(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void checkHeaderText(const std::string& text)
{
    const std::string value = orv::encodeHeaderText(text);
    const std::string plain = flat(text);
    if (value == plain) {
        check(value.size() <= 900 && value.find("=?") == std::string::npos);
        check(std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
        return;
    }
    // Encoded words, folded: each within 75 characters, whole characters
    // each when UTF-8, together the text.
    const bool utf8 = value.starts_with("=?UTF-8?B?");
    const std::string_view prefix = utf8 ? "=?UTF-8?B?" : "=?windows-1252?B?";
    check(utf8 == orv::isValidUtf8(plain));
    std::string decoded;
    for (std::size_t start = 0; start < value.size();) {
        const std::size_t end = std::min(value.find("\r\n ", start), value.size());
        const std::string_view word = std::string_view(value).substr(start, end - start);
        check(word.size() <= 75 && word.starts_with(prefix) && word.ends_with("?="));
        const std::string bytes = base64Decode(word.substr(prefix.size(), word.size() - prefix.size() - 2));
        check(!bytes.empty());
        check(!utf8 || orv::isValidUtf8(bytes));
        decoded += bytes;
        start = end == value.size() ? end : end + 3;
    }
    check(decoded == plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto parts = orv::fuzz::fields(orv::fuzz::asText(data, size), '\0');
    parts.resize(3);
    const std::string text(parts[0]), sender(parts[1]), host(parts[2]);

    const std::string base64 = orv::Base64Encode(text);
    check(base64.size() == (text.size() + 2) / 3 * 4);
    check(base64Decode(base64) == text);

    checkHeaderText(text);
    checkHeaderText(sender);
    const std::string address = orv::headerValue(sender);
    check(address.size() == sender.size() && address.find_first_of("\r\n") == std::string::npos);

    const orv::TextEncoding encoding = orv::chooseTextEncoding(text);
    check(encoding.charset == (orv::isValidUtf8(text) ? "utf-8" : "windows-1252"));
    if (encoding.encoding == "7bit") {
        check(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        std::size_t line = 0;
        for (const char c : text) {
            line = c == '\r' || c == '\n' ? 0 : line + 1;
            check(line <= 998);
        }
    } else {
        check(encoding.encoding == "quoted-printable");
    }

    // What goes into the SMTP greeting and the Message-ID is a host name,
    // never a line break or anything else from the address.
    check(hostName(orv::heloNameFor(sender, host)));
    const std::string id = orv::newMessageId(host);
    check(id.front() == '<' && id.back() == '>');
    const auto at = id.find('@');
    check(at != std::string::npos && hostName(id.substr(at + 1, id.size() - at - 2)));

    const std::string type = orv::attachmentType(text);
    check(type == "image/jpeg" || type == "application/octet-stream");
    return 0;
}
