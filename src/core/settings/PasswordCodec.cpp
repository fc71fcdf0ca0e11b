/*
 * Turns a password into a storable text and back. The bytes are XORed with a keystream drawn from
 * a 32-bit linear congruential generator set up from the key, then written as Base64. Each
 * scramble starts a fresh generator, so scrambling the decoded bytes with the same key gives the
 * password back.
 */
#include "PasswordCodec.h"

#include <array>

namespace orv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The runtime library's generator: state := state * multiplier + 1, and a
// draw below n is the high half of state * n.
class Lcg {
public:
    // State and multiplier wrap modulo 2^32 in unsigned arithmetic.
    explicit Lcg(const ScrambleKey& key) : m_state(key.seed), m_multiplier(key.multiplier) {}
    std::uint32_t draw(std::uint32_t n)
    {
        m_state = m_state * m_multiplier + 1;
        // The high 32 bits of state * n always lie in 0..n-1.
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_state) * n) >> 32);
    }

private:
    std::uint32_t m_state;
    std::uint32_t m_multiplier;
};

} // namespace

std::string PasswordScramble(std::string_view text, const ScrambleKey& key)
{
    Lcg rng(key);
    std::string out(text);
    for (auto& c : out) {
        // draw(128) gives 0..127 and the OR sets the top bit, so each keystream byte is 128..255;
        // the output has the input's length.
        const auto r = static_cast<unsigned char>(rng.draw(128) | 0x80);
        c = static_cast<char>(static_cast<unsigned char>(c) ^ r);
    }
    return out;
}

// Standard Base64 alphabet with '=' padding. Example: "Ma" (0x4D 0x61) leaves rest 2 and v =
// 0x4D6100, giving indices 19, 22 and 4, so the result is "TWE=".
std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    // The reverse table is built once, on the first call; -1 marks characters outside the
    // alphabet.
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    // The length must be a multiple of 4, so the empty text decodes to the empty string.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        unsigned v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // '=' is accepted only in the last two places of the final group, and a letter after
            // it is rejected. Each pad still shifts v so the bytes stay aligned, and each pad
            // drops one output byte.
            if (c == '=' && last && j >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const int d = table[static_cast<unsigned char>(c)];
            if (d < 0 || pad > 0)
                return std::nullopt;
            v = v << 6 | static_cast<unsigned>(d);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

std::string EncodePassword(std::string_view password, const ScrambleKey& key)
{
    return Base64Encode(PasswordScramble(password, key));
}

std::string DecodePassword(std::string_view stored, const ScrambleKey& key)
{
    const auto bytes = Base64Decode(stored);
    // Invalid Base64 gives the empty password instead of an error.
    return bytes ? PasswordScramble(*bytes, key) : std::string();
}

} // namespace orv
