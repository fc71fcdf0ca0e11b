#pragma once

#include <array>
#include <cstdint>

namespace orv::t4 {

// One modified-Huffman code word: its bits, right-aligned, and how many.
struct Code {
    std::uint16_t bits;
    std::uint8_t length;
};

constexpr int kLineWidth = 1728;
constexpr int kMaxMakeUp = 2560;
constexpr Code kEol{0x001, 12};

// ITU-T T.4 one-dimensional coding. Terminating codes are indexed by run
// length 0..63, make-up codes by length / 64 - 1 for 64..2560; the entries
// from 1792 on are the extended make-up codes both colours share.
extern const std::array<Code, 64> kWhiteTerminating;
extern const std::array<Code, 64> kBlackTerminating;
extern const std::array<Code, 40> kWhiteMakeUp;
extern const std::array<Code, 40> kBlackMakeUp;

} // namespace orv::t4
