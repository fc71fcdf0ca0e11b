/*
 * Holds a page as packed one-bit rows, with the first pixel in each byte's top bit. It reads plain
 * and raw PBM files and writes raw ones. fromPbm checks the header numbers and the raster's size
 * before it builds the bitmap, and it clears the padding bits in raw rows. readBlack repacks any
 * span of a row into 64-bit words with the span's first pixel in bit 0. PixelBuffer::readBlack
 * fills its words the same way, so code reading either canvas gets one layout.
 */
#include "core/fax/MonoBitmap.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orv {

namespace {

// Reverses the bit order inside every byte of v.
std::uint64_t reverseBitsInBytes(std::uint64_t v)
{
    // Swaps neighbouring bits, then bit pairs, then nibbles, which mirrors each byte in place; for
    // example 0x01 becomes 0x80.
    v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
    v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return v;
}

// Cursor over the file after its two-byte magic; the header numbers and the plain raster are read
// through it.
class PbmReader {
public:
    explicit PbmReader(std::string_view bytes) : m_bytes(bytes) {}

    // Skips blanks and "#" comments between header fields.
    void skipSpace()
    {
        while (m_pos < m_bytes.size()) {
            const char c = m_bytes[m_pos];
            // A comment runs to the line break; the break itself is then consumed by the
            // whitespace branch.
            if (c == '#') {
                while (m_pos < m_bytes.size() && m_bytes[m_pos] != '\n' && m_bytes[m_pos] != '\r')
                    ++m_pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    int number(const char* what)
    {
        skipSpace();
        long long value = 0;
        std::size_t digits = 0;
        while (m_pos < m_bytes.size() && std::isdigit(static_cast<unsigned char>(m_bytes[m_pos]))) {
            value = value * 10 + (m_bytes[m_pos++] - '0');
            // Checked after every digit, so the value stays tiny and cannot overflow. kMaxSide
            // itself is accepted and 32769 is refused.
            if (value > MonoBitmap::kMaxSide)
                throw PbmError(std::string("PBM ") + what + " too large");
            ++digits;
        }
        if (digits == 0)
            throw PbmError(std::string("PBM header has no ") + what);
        // A zero width or height is refused, so no empty bitmap is made from a file.
        if (value == 0)
            throw PbmError(std::string("PBM ") + what + " is 0");
        return static_cast<int>(value);
    }

    void advance(std::size_t n) { m_pos += n; }
    std::string_view rest() const { return m_bytes.substr(m_pos); }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

MonoBitmap::MonoBitmap(int width, int height)
    : m_width(width), m_height(height), m_stride(static_cast<std::size_t>((width + 7) / 8))
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("negative bitmap size");
    m_bits.assign(m_stride * static_cast<std::size_t>(height), 0);
}

MonoBitmap MonoBitmap::fromPbm(std::string_view bytes)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4'))
        throw PbmError("not a PBM file (P1 or P4)");
    const bool raw = bytes[1] == '4';
    PbmReader in(bytes.substr(2));
    const int width = in.number("width");
    const int height = in.number("height");
    const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
    // The raster must be there before a bitmap of the announced size is made.
    if (raw) {
        // Exactly one blank ends the header; the raster follows.
        if (in.rest().empty() || !std::isspace(static_cast<unsigned char>(in.rest().front())))
            throw PbmError("PBM raster missing");
        in.advance(1);
        // Checked before allocating. For a width of 10 and a height of 3, the stride is 2 and 6
        // raster bytes are needed; any extra bytes are ignored.
        if (in.rest().size() < stride * static_cast<std::size_t>(height))
            throw PbmError("PBM raster truncated");
    } else if (in.rest().size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw PbmError("PBM raster truncated");
    }
    MonoBitmap bitmap(width, height);
    if (raw) {
        const std::size_t need = bitmap.m_bits.size();
        std::memcpy(bitmap.m_bits.data(), in.rest().data(), need);
        // Padding bits past the width must not read as pixels.
        if (width % 8 != 0) {
            // For a width of 10, 10 % 8 = 2 and 0xFF << 6 truncates to 0xC0, which keeps the two
            // real pixels of each row's last byte.
            const auto mask = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
            for (int y = 0; y < height; ++y)
                bitmap.row(y)[bitmap.m_stride - 1] &= mask;
        }
        return bitmap;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            in.skipSpace();
            const std::string_view rest = in.rest();
            if (rest.empty())
                throw PbmError("PBM raster truncated");
            if (rest.front() != '0' && rest.front() != '1')
                throw PbmError("PBM raster holds something else than 0 and 1");
            // '1' is black and '0' white, the same meaning as bit 1 in the packed rows.
            bitmap.setBlack(x, y, rest.front() == '1');
            in.advance(1);
        }
    }
    return bitmap;
}

std::string MonoBitmap::toPbm() const
{
    // The stored rows already use P4's byte layout, so they are appended unchanged after the
    // header.
    std::string out = "P4\n" + std::to_string(m_width) + " " + std::to_string(m_height) + "\n";
    out.append(reinterpret_cast<const char*>(m_bits.data()), m_bits.size());
    return out;
}

void MonoBitmap::readBlack(int y, int x, int count, std::uint64_t* words) const
{
    const std::uint8_t* bytes = row(y);
    const std::size_t rowBytes = m_stride;
    // One word per 64 pixels, rounded up; 1728 pixels fill exactly 27 words.
    const int wordCount = (count + 63) / 64;
    for (int w = 0; w < wordCount; ++w) {
        const std::size_t bit = static_cast<std::size_t>(x) + static_cast<std::size_t>(w) * 64;
        const std::size_t first = bit / 8;
        const unsigned shift = bit % 8;
        // Nine bytes hold the 64 pixels when they do not start on a byte.
        std::uint8_t chunk[9] = {};
        // Near the row's end fewer than nine bytes remain; the zeroed chunk makes the missing
        // bytes read as white.
        const std::size_t avail = std::min<std::size_t>(9, rowBytes - first);
        std::memcpy(chunk, bytes + first, avail);
        std::uint64_t big = 0;
        for (int i = 0; i < 8; ++i)
            big = (big << 8) | chunk[i];
        // The left shift drops the bits before x and pulls in the top bits of the ninth byte. With
        // shift 3, the low 3 bits come from chunk[8] >> 5.
        if (shift)
            big = (big << shift) | (chunk[8] >> (8 - shift));
        // Most significant bit first to least significant first.
        std::uint64_t v = reverseBitsInBytes(__builtin_bswap64(big));
        const int bitsHere = std::min(64, count - w * 64);
        // The last word keeps only the wanted pixels. For a count of 100, the second word keeps 36
        // bits.
        if (bitsHere < 64)
            v &= (std::uint64_t{1} << bitsHere) - 1;
        words[w] = v;
    }
}

void MonoBitmap::setBlack(int x, int y, bool black)
{
    // x=10 lands in byte 1 with mask 0x20. No bounds check is made here, so the coordinates must
    // lie inside the bitmap.
    std::uint8_t& b = row(y)[x >> 3];
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
    b = black ? (b | bit) : (b & ~bit);
}

void MonoBitmap::fillRect(const FaxRect& r, bool black)
{
    // Right and bottom are exclusive; a rectangle wholly outside the bitmap leaves an empty range
    // and changes nothing.
    const int left = std::max(r.left, 0), right = std::min(r.right, m_width);
    const int top = std::max(r.top, 0), bottom = std::min(r.bottom, m_height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            setBlack(x, y, black);
}

bool MonoBitmap::operator==(const MonoBitmap& other) const
{
    // Equal widths imply equal strides, so the byte vectors compare row for row, padding bits
    // included.
    return m_width == other.m_width && m_height == other.m_height && m_bits == other.m_bits;
}

} // namespace orv
