/*
 * Checks G3Encoder's T.4 output at three levels. Single lines and page frames must match, bit for
 * bit, strings built by wire. The buffer, DLE and fill rules are tested on their own. Whole pages
 * are decoded by the external g3topbm and compared pixel by pixel with expectedFaxPage. Collect is
 * the PageOutput that encodePage feeds: it keeps each coded line, the return-to-control bytes,
 * every progress value and every buffer-full report, and can stop the page by returning false from
 * rowDone. The last two tests check MonoBitmap's PBM reading and its readBlack bit packing.
 */
#include "FaxTestSupport.h"

#include "core/fax/G3Encoder.h"
#include "core/fax/MonoBitmap.h"
#include "core/fax/PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The wire form of a bit string written independently of the encoder:
// whole bytes most significant bit first, a partial last byte holding its
// bits at the low end, then every byte reversed.
Bytes wire(const std::string& bits)
{
    Bytes out;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        const std::string chunk = bits.substr(i, 8);
        unsigned v = 0;
        for (const char c : chunk)
            v = (v << 1) | (c == '1');
        // Reverses the byte: bit b of v becomes bit 7 - b, so "00001000" gives v = 0x08 and byte
        // 0x10, and a lone "1" gives v = 1 and byte 0x80.
        unsigned r = 0;
        for (int b = 0; b < 8; ++b)
            if (v & (1u << b))
                r |= 0x80u >> b;
        out.push_back(static_cast<std::uint8_t>(r));
    }
    return out;
}

const std::string kEol = "000000000001";
const std::string kZeroByte = "00000000";

Bytes toBytes(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

Bytes codeLine(const FaxCanvas& canvas, int y, const FaxRect& rect, int scaleX, int minLineBytes = 0)
{
    G3Encoder e;
    e.clear();
    e.encodeLine(canvas, y, rect, scaleX, minLineBytes);
    // false asks for the bytes without DLE doubling, as DleIsDoubledOnlyForTheModem shows.
    return toBytes(e.flushLine(false));
}

struct Collect : G3Encoder::PageOutput {
    std::vector<Bytes> lines;
    Bytes rtc;
    std::vector<int> percents;
    // -1 never stops; a count n makes rowDone return false on its n-th call, which ends the page.
    int stopAfterRows = -1;
    int full = 0;
    void codedLine(std::span<const std::uint8_t> b) override { lines.push_back(toBytes(b)); }
    void returnToControl(std::span<const std::uint8_t> b) override { rtc = toBytes(b); }
    bool rowDone(int p) override
    {
        percents.push_back(p);
        return stopAfterRows < 0 || static_cast<int>(percents.size()) < stopAfterRows;
    }
    void bufferFull() override { ++full; }
    // The lines and then the return-to-control, concatenated: the complete page as a decoder reads
    // it.
    std::string stream() const
    {
        std::string s;
        for (const auto& l : lines)
            s.append(l.begin(), l.end());
        s.append(rtc.begin(), rtc.end());
        return s;
    }
};

TEST(G3Encoder, AllWhiteLineIsTheFiveBytesOfTheStandard)
{
    const PixelBuffer blank(1728, 1);
    EXPECT_EQ(codeLine(blank, 0, {0, 0, 1728, 1}, 1), (Bytes{0xB2, 0x59, 0x01, 0x00, 0x80}));
}

TEST(G3Encoder, PageStartsWithEolAndEndsWithReturnToControl)
{
    const PixelBuffer blank(1728, 3);
    G3Encoder e;
    Collect out;
    // The options are the x and y scale factors, the minimum line bytes and a flag, in the order
    // encodeForDecoder also fills them.
    ASSERT_TRUE(e.encodePage(blank, {0, 0, 1728, 3}, {1, 1, 0, true}, out));
    ASSERT_EQ(out.lines.size(), 3u);
    // The first line carries the page's leading EOL in front of its own runs, zero byte and EOL;
    // later lines are just the five bytes of a white line.
    EXPECT_EQ(out.lines[0], wire(kEol + "010011011" "00110101" + kZeroByte + kEol));
    EXPECT_EQ(out.lines[1], (Bytes{0xB2, 0x59, 0x01, 0x00, 0x80}));
    EXPECT_EQ(out.rtc, (Bytes{0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80}));
    // Progress is the integer percent of rows done: 1 of 3 rows is 33, 2 is 66, 3 is 100.
    EXPECT_EQ(out.percents, (std::vector<int>{33, 66, 100}));
}

struct LineCase {
    const char* name;
    int canvasWidth;
    std::function<void(PixelBuffer&)> draw;
    FaxRect rect;
    int scaleX;
    std::string runs; // code words of the line, fill and EOL follow
};

class G3LineCodes : public testing::TestWithParam<LineCase> {};

TEST_P(G3LineCodes, CodesRunsAsTheStandardSays)
{
    const LineCase& c = GetParam();
    // A one-row canvas, so any rectangle row other than 0 lies below it.
    PixelBuffer canvas(c.canvasWidth, 1);
    c.draw(canvas);
    EXPECT_EQ(codeLine(canvas, c.rect.top, c.rect, c.scaleX), wire(c.runs + kZeroByte + kEol));
}

const std::string W0 = "00110101";
const std::string B0 = "0000110111";

// Run lengths follow from the drawings. Black from 100 to 164 or 163 gives 100 white, then 64 or
// 63 black. At scale 2, three black pixels become 6 black after a zero-length white run. A
// 1600-pixel row doubled to 3200 is cut at 1728, so the half-black row gives 1600 white and only
// 128 black. A rectangle starting at -10 gives 10 white columns before the 5 black ones, and row 5
// is all white.
INSTANTIATE_TEST_SUITE_P(
    Cases, G3LineCodes,
    testing::Values(
        LineCase{"AllBlackIsWhiteZeroThenBlack1728", 1728, [](PixelBuffer& p) { p.fillRect({0, 0, 1728, 1}, 0); },
                 {0, 0, 1728, 1}, 1, W0 + "0000001100101" + B0},
        LineCase{"RunOf64IsMakeUpAndTerminatingZero", 1728, [](PixelBuffer& p) { p.fillRect({100, 0, 164, 1}, 0); },
                 {0, 0, 1728, 1}, 1, "11011" "00010101" "0000001111" + B0 + "010011001" "0011000"},
        LineCase{"RunOf63IsTerminatingAlone", 1728, [](PixelBuffer& p) { p.fillRect({100, 0, 163, 1}, 0); },
                 {0, 0, 1728, 1}, 1, "11011" "00010101" "000001100111" "010011001" "00000010"},
        LineCase{"ScaleTwoDoublesRuns", 1728, [](PixelBuffer& p) { p.fillRect({0, 0, 3, 1}, 0); }, {0, 0, 1728, 1}, 2,
                 W0 + "0010" "011000" "01011011"},
        LineCase{"WideRowIsCutAt1728", 1600, [](PixelBuffer& p) { p.fillRect({0, 0, 1600, 1}, 0); }, {0, 0, 1600, 1}, 2,
                 W0 + "0000001100101" + B0},
        LineCase{"CutFallsInsideALaterRun", 1600, [](PixelBuffer& p) { p.fillRect({800, 0, 1600, 1}, 0); },
                 {0, 0, 1600, 1}, 2, "010011010" + W0 + "000011001000" + B0},
        LineCase{"OnlyPureBlackPrints", 1728,
                 [](PixelBuffer& p) {
                     p.setPixel(5, 0, 0);
                     p.setPixel(6, 0, 0x000001);
                     p.setPixel(7, 0, 0x010000);
                     p.setPixel(8, 0, 0xFF000000);
                 },
                 {0, 0, 1728, 1}, 1, "1100" "010" "011000" "01011011"},
        LineCase{"OutsideTheBitmapIsWhite", 1728, [](PixelBuffer& p) { p.fillRect({0, 0, 5, 1}, 0); },
                 {-10, 0, 1718, 1}, 1, "00111" "0011" "011000" "01010010"},
        LineCase{"RowBelowTheBitmapIsWhite", 1728, [](PixelBuffer& p) { p.fillRect({0, 0, 1728, 1}, 0); },
                 {0, 5, 1728, 6}, 1, "010011011" + W0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(G3Encoder, ShortLineIsFilledToLastTheMinimumScanTime)
{
    const PixelBuffer blank(1728, 1);
    // 9600 bit/s for 40 ms: 384 bits, 48 bytes from the runs to the end of
    // the EOL; the fill goes between the runs and the EOL.
    const std::string runs = "010011011" + W0;
    const Bytes line = codeLine(blank, 0, {0, 0, 1728, 1}, 1, 48);
    EXPECT_EQ(line, wire(runs + std::string(384 - runs.size() - kEol.size(), '0') + kEol));
    EXPECT_EQ(line.size(), 48u);
    // A line already long enough gets no fill beyond its closing zero byte.
    EXPECT_EQ(codeLine(blank, 0, {0, 0, 1728, 1}, 1, 5), wire(runs + kZeroByte + kEol));
}

TEST(G3Encoder, FirstLineOfAPageLastsTheMinimumAfterTheLeadingEol)
{
    const PixelBuffer blank(1728, 2);
    Collect out;
    G3Encoder e;
    ASSERT_TRUE(e.encodePage(blank, {0, 0, 1728, 2}, {1, 1, 48, false}, out));
    ASSERT_EQ(out.lines.size(), 2u);
    // The leading EOL, then the 384 bits of the first line; the last byte
    // is filled up in front of the EOL's final bits.
    const std::string runs = "010011011" + W0;
    // The 12 leading EOL bits plus the 384 make 396, not whole bytes, so 4 more zero bits round
    // the line up to 400 bits, 50 bytes.
    EXPECT_EQ(out.lines[0], wire(kEol + runs + std::string(384 - runs.size() - kEol.size() + 4, '0') + kEol));
    // Lines after the first have no leading EOL and meet the 48 bytes exactly.
    EXPECT_EQ(out.lines[1].size(), 48u);
}

TEST(G3Encoder, DleIsDoubledOnlyForTheModem)
{
    G3Encoder e;
    e.clear();
    e.putBits(0x08, 8); // reversed: 0x10
    e.putBits(0x3A, 8);
    // 0x3A reverses to 0x5C, which is not doubled.
    EXPECT_EQ(toBytes(e.flushLine(true)), (Bytes{0x10, 0x10, 0x5C}));
    e.putBits(0x08, 8);
    // The earlier flush emptied the buffer, so only the new byte comes back, undoubled.
    EXPECT_EQ(toBytes(e.flushLine(false)), (Bytes{0x10}));
}

TEST(G3Encoder, FullBufferIsReportedAndNeverOverrun)
{
    G3Encoder e;
    e.clear();
    // 8192 bytes are 65536 bits, which fill the buffer without overflowing it.
    for (int i = 0; i < 8192; ++i)
        e.putBits(0x08, 8);
    EXPECT_FALSE(e.overflowed());
    e.putBits(1, 1);
    EXPECT_TRUE(e.overflowed());
    // The extra bit was dropped, not stored: the count stays at 65536.
    EXPECT_EQ(e.bitCount(), 65536);
    // Every byte wants its DLE doubled and none has room.
    EXPECT_EQ(e.flushLine(true).size(), 8192u);
    EXPECT_TRUE(e.overflowed());

    const PixelBuffer blank(1728, 2);
    Collect out;
    G3Encoder page;
    // A 9000-byte minimum exceeds the 8192 bytes the buffer holds, so each of the two rows reports
    // a full buffer once and is still cut to fit.
    ASSERT_TRUE(page.encodePage(blank, {0, 0, 1728, 2}, {1, 1, 9000, true}, out));
    EXPECT_EQ(out.full, 2);
    for (const auto& l : out.lines)
        EXPECT_LE(l.size(), 8192u);
}

TEST(G3Encoder, EachRowIsCodedScaleFactorYTimes)
{
    PixelBuffer canvas(1728, 2);
    canvas.fillRect({0, 1, 10, 2}, 0);
    G3Encoder e;
    Collect out;
    ASSERT_TRUE(e.encodePage(canvas, {0, 0, 1728, 2}, {1, 3, 0, true}, out));
    ASSERT_EQ(out.lines.size(), 6u);
    EXPECT_EQ(out.lines[1], out.lines[2]);
    EXPECT_EQ(out.lines[3], out.lines[4]);
    EXPECT_EQ(out.lines[4], out.lines[5]);
    EXPECT_NE(out.lines[2], out.lines[3]);
}

TEST(G3Encoder, StoppedPageHasNoReturnToControl)
{
    const PixelBuffer blank(1728, 5);
    G3Encoder e;
    Collect out;
    out.stopAfterRows = 2;
    // rowDone returns false on its second call, after row 1's two copies, so 2 rows × scale 2 = 4
    // lines come out and no return-to-control is written.
    EXPECT_FALSE(e.encodePage(blank, {0, 0, 1728, 5}, {1, 2, 0, true}, out));
    EXPECT_EQ(out.lines.size(), 4u);
    EXPECT_TRUE(out.rtc.empty());
}

TEST(G3Encoder, AutoScaleFitsTheRectangleOnThePage)
{
    struct Case {
        FaxRect rect;
        TFaxMode mode;
        std::optional<int> factor;
    };
    // 576 × 3 = 1728 fills the line exactly; in normal mode factor 3 is accepted at 368 rows but
    // not at 369; a 2000-wide rectangle still gets factor 1, and the two rectangles with zero
    // width get no factor.
    const Case cases[] = {
        {{0, 0, 1600, 2200}, fmFine, 1},  {{0, 0, 800, 1100}, fmFine, 2},  {{0, 0, 800, 1100}, fmNormal, 1},
        {{0, 0, 576, 700}, fmFine, 3},    {{0, 0, 576, 368}, fmNormal, 3}, {{0, 0, 576, 369}, fmNormal, 2},
        {{0, 0, 2000, 100}, fmFine, 1},   {{0, 0, 0, 100}, fmFine, std::nullopt},
        {{5, 5, 5, 9}, fmFine, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G3Encoder::autoScale(c.rect, c.mode), c.factor) << c.rect.width() << "x" << c.rect.height();
}

TEST(G3Encoder, MinimumLineBytesByRateAndScanTime)
{
    // ceil(rate x time / 8 bits): the whole line with its EOL, eight bits to
    // the byte, one bit short is too short.
    const int rates[] = {2400, 4800, 7200, 9600, 12000, 14400};
    const int times[] = {0, 5, 10, 20, 40};
    const int bytes[6][5] = {
        {0, 2, 3, 6, 12},   // 2400: 12 bits in 5 ms is a byte and a half
        {0, 3, 6, 12, 24},  // 4800
        {0, 5, 9, 18, 36},  // 7200: 36 bits in 5 ms
        {0, 6, 12, 24, 48}, // 9600: 384 bits in 40 ms
        {0, 8, 15, 30, 60}, // 12000: 60 bits in 5 ms
        {0, 9, 18, 36, 72}, // 14400
    };
    // Scan-time codes by vertical resolution, normal then fine.
    const int normalTime[8] = {0, 5, 10, 10, 20, 20, 40, 40};
    // The tables map each scan-time code to milliseconds, so each code is checked through the byte
    // count for its time: fine code 2 is 5 ms, which at 9600 bit/s is 48 bits, 6 bytes.
    const int fineTime[8] = {0, 5, 5, 10, 10, 20, 20, 40};
    auto expected = [&](int br, int ms) {
        // The position of the time in times is the column of bytes for that rate.
        const int column = static_cast<int>(std::find(std::begin(times), std::end(times), ms) - std::begin(times));
        return bytes[br][column];
    };
    for (int br = 0; br < 6; ++br) {
        for (int st = 0; st < 8; ++st) {
            EXPECT_EQ(G3Encoder::minLineBytes(0, br, st), expected(br, normalTime[st])) << rates[br] << " normal ST " << st;
            EXPECT_EQ(G3Encoder::minLineBytes(1, br, st), expected(br, fineTime[st])) << rates[br] << " fine ST " << st;
        }
    }
    // Codes beyond the tables: rates above 14400 count as 14400, no scan
    // time above code 7.
    EXPECT_EQ(G3Encoder::minLineBytes(1, 9, 7), 72);
    // Normal code 12 gives 48, the same as code 7's 40 ms at 9600 bit/s.
    EXPECT_EQ(G3Encoder::minLineBytes(0, 3, 12), 48);
}

// --- an independent decoder ----------------------------------------------------

std::string encodeForDecoder(const FaxCanvas& canvas, const FaxRect& rect, int scale, int minLineBytes = 0)
{
    G3Encoder e;
    Collect out;
    // EXPECT_TRUE inside the helper records a failed page without stopping the caller, which still
    // decodes whatever was produced.
    EXPECT_TRUE(e.encodePage(canvas, rect, {scale, scale, minLineBytes, false}, out));
    return out.stream();
}

TEST(G3EncoderDecoded, EveryRunLengthDecodesWithG3topbm)
{
    const MonoBitmap ladder = runLadderPage();
    const FaxRect rect{0, 0, ladder.width(), ladder.height()};
    std::string why;
    // The diagnostics explain a refusal in the assertion message.
    const auto decoded = decodeWithG3topbm(encodeForDecoder(ladder, rect, 1), 1728, &why);
    ASSERT_TRUE(decoded) << why;
    // An empty string means every pixel matched.
    EXPECT_EQ(firstDifference(expectedFaxPage(ladder, rect, 1, 1), *decoded), "");
}

class G3EncoderScales : public testing::TestWithParam<int> {};

TEST_P(G3EncoderScales, NoisePageDecodesAsTheScaledBitmap)
{
    const int scale = GetParam();
    // A different seed for each scale, so each factor codes its own noise.
    const MonoBitmap noise = noisePage(700, 40, 7u + static_cast<unsigned>(scale));
    // Partly outside the bitmap on two sides, wider than the line at 3.
    const FaxRect rect{-3, -2, 650, 38};
    std::string why;
    // At scale 2, a 72-byte minimum also puts fill into the decoded stream.
    const auto decoded = decodeWithG3topbm(encodeForDecoder(noise, rect, scale, scale == 2 ? 72 : 0), 1728, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(firstDifference(expectedFaxPage(noise, rect, scale, scale), *decoded), "");
}

INSTANTIATE_TEST_SUITE_P(Factors, G3EncoderScales, testing::Values(1, 2, 3));

TEST(G3EncoderDecoded, ExtendedMakeUpCodesDecode)
{
    // Lines wider than a page: white of every extended length, then black
    // to 5120, which needs 2560 and a second make-up code.
    constexpr int kWidth = 5120;
    // Built by hand from putRun, putBits and putEol rather than encodePage, with each line flushed
    // on its own.
    G3Encoder e;
    e.clear();
    e.putEol();
    std::string stream;
    MonoBitmap expected(kWidth, 13);
    for (int i = 0; i < 13; ++i) {
        // White grows from 1792 to 2560 in steps of 64, and black fills the rest, from 3328 down
        // to 2560 pixels.
        const int white = 1792 + 64 * i;
        e.putRun(G3Encoder::White, white);
        e.putRun(G3Encoder::Black, kWidth - white);
        // A zero byte before each EOL, as the single-line expectations above also end.
        e.putBits(0, 8);
        e.putEol();
        const auto b = e.flushLine(false);
        stream.append(b.begin(), b.end());
        expected.fillRect({white, i, kWidth, i + 1}, true);
    }
    // Six EOLs after the last line form the return-to-control that ends the page for the decoder.
    for (int i = 0; i < 6; ++i)
        e.putEol();
    const auto rtc = e.flushLine(false);
    stream.append(rtc.begin(), rtc.end());
    std::string why;
    const auto decoded = decodeWithG3topbm(stream, kWidth, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(firstDifference(expected, *decoded), "");
}

TEST(MonoBitmapPbm, ReadsBothFormsAndRefusesDamage)
{
    const MonoBitmap a = MonoBitmap::fromPbm("P1\n# comment\n3 2\n1 0 1\n0 1 0\n");
    EXPECT_TRUE(a.black(0, 0) && !a.black(1, 0) && a.black(2, 0) && a.black(1, 1));
    const MonoBitmap b = MonoBitmap::fromPbm(a.toPbm());
    EXPECT_EQ(a, b);

    // A wrong magic number, a missing size or raster, a short raster, too few or non-numeric
    // samples, and zero, huge or negative sizes must each raise PbmError.
    const char* damaged[] = {"", "P2\n1 1\n1\n", "P4\n", "P4\n8 2\n\xff", "P1\n2 2\n1 0 1\n", "P1\n2 1\n1 x\n",
                             "P4\n0 5\n", "P4\n99999999 1\n", "P4\n-1 1\n"};
    for (const char* d : damaged)
        EXPECT_THROW(MonoBitmap::fromPbm(d), PbmError) << d;
}

TEST(MonoBitmapPbm, ReadsBlackBitsAtAnyOffset)
{
    const MonoBitmap noise = noisePage(300, 3, 3);
    // Offsets on both sides of byte and 64-bit word boundaries.
    for (int x : {0, 1, 7, 8, 63, 64, 65, 200}) {
        // Five words are 320 bits, room for the longest read of 300.
        std::uint64_t words[5] = {};
        const int count = 300 - x;
        noise.readBlack(1, x, count, words);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(((words[i / 64] >> (i % 64)) & 1) != 0, noise.black(x + i, 1)) << x << "+" << i;
        // Bits past the count in the last word must be zero; none of these counts is a multiple of
        // 64, so the check always runs.
        ASSERT_EQ(count % 64 ? words[count / 64] >> (count % 64) : 0u, 0u);
    }
}

} // namespace
} // namespace orv::test
