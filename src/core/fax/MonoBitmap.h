#pragma once

#include "core/fax/FaxCanvas.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A damaged or unsupported PBM file; what() says what is wrong with it.
class PbmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A black-and-white page packed eight pixels a byte, first pixel in the
// most significant bit, 1 for black: the layout of PBM files and of 1-bit
// images in most toolkits, so a page needs no conversion to be coded.
class MonoBitmap : public FaxCanvas {
public:
    // Sizes beyond this are refused when reading a file: far above any page.
    static constexpr int kMaxSide = 32768;

    MonoBitmap() = default;
    MonoBitmap(int width, int height);

    // Plain ("P1") or raw ("P4") PBM; throws PbmError.
    static MonoBitmap fromPbm(std::string_view bytes);
    // Raw PBM.
    std::string toPbm() const;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readBlack(int y, int x, int count, std::uint64_t* words) const override;

    bool black(int x, int y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void setBlack(int x, int y, bool black);
    // Clipped to the bitmap.
    void fillRect(const FaxRect& r, bool black);

    std::size_t stride() const { return m_stride; }
    const std::uint8_t* row(int y) const { return m_bits.data() + static_cast<std::size_t>(y) * m_stride; }
    std::uint8_t* row(int y) { return m_bits.data() + static_cast<std::size_t>(y) * m_stride; }

    bool operator==(const MonoBitmap& other) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_bits;
};

} // namespace orv
