#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The key of the stored-password scramble. The scanner uses the same pair;
// an installation may change both together in "Orv.INI" ("ScrambleSeed",
// "ScrambleMultiplier" in section "Setup").
struct ScrambleKey {
    static constexpr std::uint32_t DefaultSeed = 0x4F527631;       // "ORv1"
    static constexpr std::uint32_t DefaultMultiplier = 0x08088405; // the runtime library's LCG
    std::uint32_t seed = DefaultSeed;
    std::uint32_t multiplier = DefaultMultiplier;
};

// XOR with a keystream whose every byte has its top bit set; applying it
// twice gives the input back.
std::string PasswordScramble(std::string_view text, const ScrambleKey& key);

std::string Base64Encode(std::string_view bytes);
// Nothing when the text is not Base64.
std::optional<std::string> Base64Decode(std::string_view text);

// What a password key holds: Base64 of the scrambled password; "" for "".
std::string EncodePassword(std::string_view password, const ScrambleKey& key);
// The password back from a stored text. A stored text that is not Base64
// decodes as the empty password.
std::string DecodePassword(std::string_view stored, const ScrambleKey& key);

} // namespace orv
