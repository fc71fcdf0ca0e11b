/*
 * Keeps one colour value per pixel and decides black or white only when a row is read. isFaxBlack
 * classifies each pixel, and readBlack packs the results into words with the first pixel at bit 0,
 * the same layout MonoBitmap gives.
 */
#include "core/fax/PixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orv {

PixelBuffer::PixelBuffer(int width, int height, std::uint32_t fill)
    : m_width(width), m_height(height)
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("negative bitmap size");
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

void PixelBuffer::readBlack(int y, int x, int count, std::uint64_t* words) const
{
    // The words are cleared first because the loop only ever sets bits.
    std::memset(words, 0, static_cast<std::size_t>((count + 63) / 64) * sizeof(std::uint64_t));
    const std::uint32_t* row = &m_pixels[index(x, y)];
    for (int i = 0; i < count; ++i) {
        // Pixel i goes to word i >> 6 at bit i & 63; for example, i=70 lands in word 1, bit 6.
        if (isFaxBlack(row[i]))
            words[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
}

void PixelBuffer::fillRect(const FaxRect& r, std::uint32_t colour)
{
    const int left = std::max(r.left, 0), right = std::min(r.right, m_width);
    const int top = std::max(r.top, 0), bottom = std::min(r.bottom, m_height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            m_pixels[index(x, y)] = colour;
}

} // namespace orv
