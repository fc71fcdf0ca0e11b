/*
 * Picks values out of modem text responses by scanning string views for commas and keeping only
 * the wanted characters of each piece. responseField returns a field's digit string, which
 * fieldNumber then turns into an int. offersClass parses a service-class list the same
 * comma-by-comma way, but keeps dots as well. The remaining helpers strip control bytes, find a
 * "+FHNG:" report, or return the text after a prefix.
 */
#include "core/fax/ModemResponse.h"

#include <cctype>

namespace orv {

namespace {

// ASCII only, so the result does not depend on locale or on the sign of char.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string printableText(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        // Casting to unsigned char makes bytes above 127 compare as 128–255 rather than as
        // negatives, so they are dropped.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 126)
            out += c;
    }
    return out;
}

std::string responseField(std::string_view response, int k)
{
    if (k < 1)
        return {};
    std::size_t start = 0;
    // Skips k−1 commas. For "+FPTS:1,0" with k=2, the comma at index 7 puts start at 8, and the
    // field is "0".
    for (int i = 1; i < k; ++i) {
        const std::size_t comma = response.find(',', start);
        if (comma == std::string_view::npos)
            return {};
        start = comma + 1;
    }
    const std::size_t end = response.find(',', start);
    std::string digits;
    // Non-digits are dropped, so a prefix like "+FPTS:" and any spaces vanish from field 1.
    for (const char c : response.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))
        if (isDigit(c))
            digits += c;
    return digits;
}

std::optional<int> fieldNumber(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    long long value = 0;
    for (const char c : digits) {
        if (!isDigit(c))
            continue;
        // Non-digits are skipped, so a non-empty string holding no digits gives 0. For
        // "1234567890" the value reaches 1,234,567,890, which is over the cap, so 1,000,000,000 is
        // returned.
        value = value * 10 + (c - '0');
        if (value > 1'000'000'000)
            return 1'000'000'000;
    }
    return static_cast<int>(value);
}

bool offersClass(std::string_view response, std::string_view wanted)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = response.find(',', start);
        std::string item;
        // Keeps digits and dots. For "0,1,2,2.0" with wanted "2", the items read "0", "1", then
        // "2", which matches.
        for (const char c : response.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start))
            if (isDigit(c) || c == '.')
                item += c;
        // The whole item must match: "2.0" is a different command set that
        // this dialogue cannot drive.
        if (!item.empty() && item == wanted)
            return true;
        // The last item has already been compared by the time the loop stops here.
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

std::optional<std::string> hangupDigits(std::string_view line)
{
    constexpr std::string_view kTag = "+FHNG:";
    const std::size_t at = line.find(kTag);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + kTag.size();
    // Only spaces are skipped between the tag and the digits; any other character ends the digit
    // scan with an empty result.
    while (i < line.size() && line[i] == ' ')
        ++i;
    std::string digits;
    while (i < line.size() && isDigit(line[i]))
        digits += line[i++];
    return digits;
}

std::string textAfter(std::string_view response, std::string_view prefix)
{
    const std::size_t at = response.find(prefix);
    if (at == std::string_view::npos)
        return {};
    // The 255 count caps the length; a prefix at the very end gives an empty string.
    return std::string(response.substr(at + prefix.size(), 255));
}

} // namespace orv
