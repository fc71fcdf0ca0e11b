/*
 * Declares a row-major canvas of 0xRRGGBB values. Black is 0 and white is 0xFFFFFF, and new
 * buffers are white unless another fill is given.
 */
#pragma once

#include "core/fax/FaxCanvas.h"

#include <cstdint>
#include <vector>

namespace orv {

// A page held as one colour value (0xRRGGBB) per pixel.
class PixelBuffer : public FaxCanvas {
public:
    static constexpr std::uint32_t kWhite = 0xFFFFFF;
    static constexpr std::uint32_t kBlack = 0;

    PixelBuffer(int width, int height, std::uint32_t fill = kWhite);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void readBlack(int y, int x, int count, std::uint64_t* words) const override;

    std::uint32_t pixel(int x, int y) const { return m_pixels[index(x, y)]; }
    void setPixel(int x, int y, std::uint32_t colour) { m_pixels[index(x, y)] = colour; }
    // Clipped to the bitmap.
    void fillRect(const FaxRect& r, std::uint32_t colour);

private:
    // The index is computed in size_t so large pages cannot overflow int; for a width of 1728, (5,
    // 2) gives 3461. pixel and setPixel do no bounds check.
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    // These have no default initializers because the only constructor sets them.
    int m_width;
    int m_height;
    std::vector<std::uint32_t> m_pixels;
};

} // namespace orv
