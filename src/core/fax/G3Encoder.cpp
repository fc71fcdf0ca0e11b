#include "core/fax/G3Encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace orv {

namespace {

constexpr std::uint8_t kDle = 0x10;

// Minimum scan-line time in ms by scan-time code, normal and fine lines.
constexpr int kScanTimeNormal[8] = {0, 5, 10, 10, 20, 20, 40, 40};
constexpr int kScanTimeFine[8] = {0, 5, 5, 10, 10, 20, 20, 40};
constexpr int kBitRate[6] = {2400, 4800, 7200, 9600, 12000, 14400};

constexpr std::array<std::uint8_t, 256> makeReverseTable()
{
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
}
constexpr auto kReverse = makeReverseTable();

// ORs count bits of src into dst starting at bit offset.
void placeBits(std::uint64_t* dst, int offset, const std::uint64_t* src, int count)
{
    for (int i = 0; i < count; i += 64) {
        const int n = std::min(64, count - i);
        std::uint64_t v = src[i / 64];
        if (n < 64)
            v &= (std::uint64_t{1} << n) - 1;
        const int at = offset + i;
        dst[at / 64] |= v << (at % 64);
        if (at % 64 != 0 && (at % 64) + n > 64)
            dst[at / 64 + 1] |= v >> (64 - at % 64);
    }
}

} // namespace

void G3Encoder::clear()
{
    std::memset(m_line.data(), 0, m_line.size());
    m_byteCount = 0;
    m_acc = 0;
    m_accBits = 0;
    m_bitCount = 0;
    m_overflow = false;
}

void G3Encoder::putRun(Colour colour, int length)
{
    const auto& makeUp = colour == White ? t4::kWhiteMakeUp : t4::kBlackMakeUp;
    const auto& terminating = colour == White ? t4::kWhiteTerminating : t4::kBlackTerminating;
    // Runs longer than the largest make-up code take several of them.
    while (length > t4::kMaxMakeUp + 63) {
        const auto& c = makeUp.back();
        putBits(c.bits, c.length);
        length -= t4::kMaxMakeUp;
    }
    const auto& t = terminating[static_cast<std::size_t>(length % 64)];
    if (length < 64) {
        putBits(t.bits, t.length);
        return;
    }
    // Make-up and terminating code together: at most 25 bits.
    const auto& m = makeUp[static_cast<std::size_t>(length / 64 - 1)];
    putBits((static_cast<std::uint32_t>(m.bits) << t.length) | t.bits, m.length + t.length);
}

int G3Encoder::findRunEnd(int pos, bool black, int count) const
{
    while (pos < count) {
        const std::uint64_t w = m_row[static_cast<std::size_t>(pos >> 6)];
        const std::uint64_t other = (black ? ~w : w) >> (pos & 63);
        if (other != 0)
            return std::min(pos + std::countr_zero(other), count);
        pos = (pos | 63) + 1;
    }
    return count;
}

void G3Encoder::encodeLine(const FaxCanvas& canvas, int y, const FaxRect& rect, int scaleX, int minLineBytes)
{
    const int start = m_bitCount;
    // One pixel at 1728 already fills the line.
    scaleX = std::clamp(scaleX, 1, kLineWidth);
    // Pixels past these can never reach the 1728 of the line.
    const int reach = (kLineWidth + scaleX - 1) / scaleX;
    const int count = static_cast<int>(std::clamp<long long>(rect.width(), 0, reach));

    m_row.fill(0);
    if (y >= 0 && y < canvas.height()) {
        const long long first = std::max<long long>(rect.left, 0);
        const long long last = std::min<long long>(static_cast<long long>(rect.left) + count, canvas.width());
        if (last > first) {
            const int offset = static_cast<int>(first - rect.left);
            const int n = static_cast<int>(last - first);
            if (offset == 0) {
                canvas.readBlack(y, static_cast<int>(first), n, m_row.data());
            } else {
                canvas.readBlack(y, static_cast<int>(first), n, m_read.data());
                placeBits(m_row.data(), offset, m_read.data(), n);
            }
        }
    }

    int coded = 0;
    int pos = 0;
    bool black = count > 0 && (m_row[0] & 1);
    // Every line starts with white.
    if (black)
        putRun(White, 0);
    while (pos < count && coded < kLineWidth) {
        const int end = findRunEnd(pos, black, count);
        // The last white run is coded with the fill-up to the full width.
        if (end == count && !black)
            break;
        const int length = std::min((end - pos) * scaleX, kLineWidth - coded);
        putRun(black ? Black : White, length);
        coded += length;
        pos = end;
        black = !black;
    }
    if (coded < kLineWidth)
        putRun(White, kLineWidth - coded);

    // The whole line, fill and EOL included, must last the negotiated
    // minimum scan time: zero bits go in front of the EOL until it does.
    // The first line of a page starts after the page's leading EOL.
    putBits(0, 8);
    const int lineBits = m_bitCount - start + t4::kEol.length;
    const int minBits = std::clamp(minLineBytes, 0, static_cast<int>(kBufferBytes) + 1) * 8;
    for (int fill = minBits - lineBits; fill > 0 && !m_overflow; fill -= 32)
        putBits(0, std::min(fill, 32));
    putEol();
}

std::span<const std::uint8_t> G3Encoder::flushLine(bool dleDoubling)
{
    while (m_accBits >= 8) {
        m_accBits -= 8;
        m_line[static_cast<std::size_t>(m_byteCount++)] = static_cast<std::uint8_t>(m_acc >> m_accBits);
    }
    int n = m_byteCount;
    // A partly filled last byte keeps its bits at the low end: reversed,
    // they follow a few extra zero bits, which only lengthen the zeros in
    // front of the EOL's final 1.
    if (m_accBits > 0)
        m_line[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(m_acc & ((1u << m_accBits) - 1));
    m_byteCount = 0;
    m_acc = 0;
    m_accBits = 0;
    m_bitCount = 0;

    std::size_t o = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = kReverse[m_line[static_cast<std::size_t>(i)]];
        m_out[o++] = b;
        if (dleDoubling && b == kDle)
            m_out[o++] = kDle;
    }
    if (o <= kBufferBytes)
        return {m_out.data(), o};

    // Too many doublings for the buffer. Doubling runs from the last byte
    // backwards, so the ones that do not fit are those nearest the start.
    m_overflow = true;
    std::size_t skip = o - kBufferBytes;
    o = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = kReverse[m_line[static_cast<std::size_t>(i)]];
        m_out[o++] = b;
        if (b == kDle) {
            if (skip > 0)
                --skip;
            else
                m_out[o++] = kDle;
        }
    }
    return {m_out.data(), o};
}

bool G3Encoder::encodePage(const FaxCanvas& canvas, const FaxRect& rect, const PageOptions& options, PageOutput& out)
{
    clear();
    putEol();
    const long long repeat = std::max(options.scaleY, 1);
    const long long rows = rect.height();
    // Line i of the page shows row i * step / repeat: each row repeat times,
    // or with halfHeight every other line of that.
    const long long step = options.halfHeight ? 2 : 1;
    const long long lines = (std::max(rows, 0LL) * repeat + step - 1) / step;
    long long line = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const long long row = static_cast<long long>(y) - rect.top;
        for (; line < lines && line * step / repeat == row; ++line) {
            encodeLine(canvas, y, rect, options.scaleX, options.minLineBytes);
            const auto bytes = flushLine(options.dleDoubling);
            if (std::exchange(m_overflow, false))
                out.bufferFull();
            out.codedLine(bytes);
        }
        const long long done = row + 1;
        if (!out.rowDone(static_cast<int>(done * 100 / rows)))
            return false;
    }
    for (int i = 0; i < 6; ++i)
        putEol();
    out.returnToControl(flushLine(options.dleDoubling));
    return true;
}

int G3Encoder::bitRate(int br) { return kBitRate[std::clamp(br, 0, 5)]; }

int G3Encoder::minLineBytes(int vr, int br, int st)
{
    st = std::clamp(st, 0, 7);
    const int ms = vr == 0 ? kScanTimeNormal[st] : kScanTimeFine[st];
    // The bits the line takes at the rate in that time, as whole bytes of
    // eight bits, rounded up: a line one bit short is too short.
    return (ms * bitRate(br) + 7999) / 8000;
}

std::optional<int> G3Encoder::autoScale(const FaxRect& rect, TFaxMode mode)
{
    const long long w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const long long sx = kLineWidth / w;
    const long long sy = mode == fmFine ? kTargetTenthsFine / (10 * h) : kTargetHundredthsNormal / (100 * h);
    // A bitmap wider or taller than the page is cut, not scaled to nothing.
    return static_cast<int>(std::max<long long>(std::min(sx, sy), 1));
}

} // namespace orv
