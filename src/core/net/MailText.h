#pragma once

#include "core/base/Clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// A header value as it may go out: kept as it is when it is printable
// ASCII of a sensible length, otherwise RFC 2047 encoded words (base64, in
// its own charset: UTF-8 when valid, else Windows-1252), folded between
// words. Line breaks become spaces either way.
std::string encodeHeaderText(const std::string& text);
// A header value that must stay as typed (addresses): line breaks become
// spaces, nothing else changes.
std::string headerValue(const std::string& text);
// "Name: value" for an address header (From, To, Cc, Reply-To), the value
// as typed and folded (RFC 5322) so that its lines stay within 78 octets
// wherever a blank, or a "," or ";" between addresses, allows it.
std::string addressHeader(const std::string& name, const std::string& typed);

// What MAIL FROM or RCPT TO carries for an address as typed: the part
// between "<" and ">" when there is one ("Name <a@b>"), else the whole
// text. Nothing when that part is empty, longer than SMTP's 254 octets, or
// holds what an SMTP address cannot (blanks or "<" ">" outside quotes,
// control characters, bytes that are not UTF-8): sent, it would change the
// command.
std::optional<std::string> envelopeAddress(const std::string& typed);

// "Mon, 01 Jan 2024 12:00:00 +0100" for a local time, with the zone's
// offset at that moment.
std::string rfc5322Date(const LocalDateTime& t);
// "<random.time@domain>".
std::string newMessageId(const std::string& domain);

// How a text body goes out: its own charset, and quoted-printable when it
// has 8-bit bytes, a NUL (7bit data never holds one) or a line longer than
// SMTP's 998 octets.
struct TextEncoding {
    std::string charset;  // "utf-8" or "windows-1252"
    std::string encoding; // "7bit" or "quoted-printable"
};
TextEncoding chooseTextEncoding(const std::string& text);

// The name EHLO gives for this host: its qualified name when the system's
// host name is one, else the domain of the sender's address, else the bare
// host name; "localhost" when nothing usable is left.
std::string heloNameFor(const std::string& senderAddress, const std::string& hostName);
// The system's host name.
std::string systemHostName();

// "image/jpeg" for .jpg and .jpeg (any case), else a generic type.
std::string attachmentType(const std::string& path);

} // namespace orv
