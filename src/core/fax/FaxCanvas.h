#pragma once

#include <cstdint>

namespace orv {

// A rectangle of a page bitmap: columns left to right - 1, rows top to
// bottom - 1.
struct FaxRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Wide enough for any pair of corners.
    long long width() const { return static_cast<long long>(right) - left; }
    long long height() const { return static_cast<long long>(bottom) - top; }
};

// The colour rule of the page: only pure black (0) prints; every other
// value, and every position outside the bitmap, is white.
inline bool isFaxBlack(std::uint32_t colour) { return colour == 0; }

// What the page encoder reads a page from.
class FaxCanvas {
public:
    virtual ~FaxCanvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The black pixels of row y, columns x to x + count - 1 (all inside the
    // bitmap), as bits: bit i % 64 of words[i / 64] is set when pixel x + i
    // is black. Writes every word that holds one of the count bits; bits
    // from count on are left clear.
    virtual void readBlack(int y, int x, int count, std::uint64_t* words) const = 0;
};

} // namespace orv
