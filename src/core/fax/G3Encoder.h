#pragma once

#include "core/fax/FaxCanvas.h"
#include "core/fax/FaxTypes.h"
#include "core/fax/T4Codes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace orv {

// One-dimensional T.4 ("Group 3") coding of 1728-pixel scan lines into a
// line buffer, and the byte form the modem wants: bits reversed in every
// byte, DLE doubled. No I/O: a page goes out through a PageOutput.
class G3Encoder {
public:
    static constexpr std::size_t kBufferBytes = 8192;
    static constexpr int kMaxBits = static_cast<int>(kBufferBytes) * 8;
    static constexpr int kLineWidth = t4::kLineWidth;
    // Page lengths in lines, and the 287 mm that automatic scaling aims at,
    // in tenths and hundredths of a line.
    static constexpr int kPageHeightFine = 2287;
    static constexpr int kPageHeightNormal = 1143;
    static constexpr int kTargetTenthsFine = 22099;
    static constexpr int kTargetHundredthsNormal = 110495;

    enum Colour { White, Black };

    // Where a coded page goes, line by line.
    class PageOutput {
    public:
        virtual ~PageOutput() = default;
        // One coded line, ready for the modem.
        virtual void codedLine(std::span<const std::uint8_t> bytes) = 0;
        // The closing return-to-control.
        virtual void returnToControl(std::span<const std::uint8_t> bytes) = 0;
        // After every bitmap row with the page's progress in percent; false
        // ends the page at once, without return-to-control.
        virtual bool rowDone(int percent) = 0;
        // A line did not fit the buffer; the bits that did not fit are lost.
        virtual void bufferFull() = 0;
    };

    struct PageOptions {
        int scaleX = 1;
        int scaleY = 1;
        int minLineBytes = 0;
        bool dleDoubling = true;
        // Every other line of the page as scaleY makes it: a page drawn for
        // fine lines (7.7/mm) sent in normal ones (3.85/mm) keeps its length.
        bool halfHeight = false;
    };

    // Zeroes the line buffer.
    void clear();
    // n (up to 32) bits of code, most significant first. Bits that would
    // pass the buffer's end are dropped and overflowed() tells.
    void putBits(std::uint32_t code, int n)
    {
        if (m_bitCount + n > kMaxBits) {
            m_overflow = true;
            return;
        }
        m_acc = (m_acc << n) | (code & static_cast<std::uint32_t>((std::uint64_t{1} << n) - 1));
        m_accBits += n;
        m_bitCount += n;
        if (m_accBits >= 32) {
            m_accBits -= 32;
            const auto word = static_cast<std::uint32_t>(m_acc >> m_accBits);
            std::uint8_t* p = m_line.data() + m_byteCount;
            p[0] = static_cast<std::uint8_t>(word >> 24);
            p[1] = static_cast<std::uint8_t>(word >> 16);
            p[2] = static_cast<std::uint8_t>(word >> 8);
            p[3] = static_cast<std::uint8_t>(word);
            m_byteCount += 4;
        }
    }
    void putRun(Colour colour, int length);
    void putEol() { putBits(t4::kEol.bits, t4::kEol.length); }
    // Codes row y of the rectangle as one full line: runs, eight zero bits,
    // fill, EOL, at least minLineBytes bytes from the end of the previous
    // EOL to the end of this one.
    void encodeLine(const FaxCanvas& canvas, int y, const FaxRect& rect, int scaleX, int minLineBytes);
    // The buffered bits as the modem wants them; clears the buffer. The
    // bytes stay valid until the next flush.
    std::span<const std::uint8_t> flushLine(bool dleDoubling);

    // Codes a whole page: a leading EOL, every row of the rectangle scaleY
    // times (or half as many lines with halfHeight), then return-to-control.
    // False when the output stopped it.
    bool encodePage(const FaxCanvas& canvas, const FaxRect& rect, const PageOptions& options, PageOutput& out);

    int bitCount() const { return m_bitCount; }
    // Whether bits were lost since the last clear.
    bool overflowed() const { return m_overflow; }

    // Bytes a coded line must take, its EOL included, so that it lasts the
    // minimum scan time at the bit rate, from the +FDCS values: vertical
    // resolution (0 normal), bit rate and scan time codes.
    static int minLineBytes(int vr, int br, int st);
    // The line's bit rate of a +FDCS bit-rate code (0: 2400 ... 5: 14400).
    static int bitRate(int br);
    // The factor automatic scaling gives both directions; nothing for an
    // empty rectangle.
    static std::optional<int> autoScale(const FaxRect& rect, TFaxMode mode);

private:
    int findRunEnd(int pos, bool black, int count) const;

    std::array<std::uint8_t, kBufferBytes> m_line{};
    int m_byteCount = 0;      // whole bytes in m_line
    std::uint64_t m_acc = 0;  // bits not yet in m_line, right-aligned
    int m_accBits = 0;
    int m_bitCount = 0;
    bool m_overflow = false;

    // Room for every byte doubled; only kBufferBytes of it may be used.
    std::array<std::uint8_t, 2 * kBufferBytes> m_out{};
    std::array<std::uint64_t, (kLineWidth + 63) / 64> m_row{};
    std::array<std::uint64_t, (kLineWidth + 63) / 64> m_read{};
};

} // namespace orv
