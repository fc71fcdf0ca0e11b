// The alarm page: layout at the three qualities, pictures, the black and
// white conversion, captions, the one-bit page and its bitmap file.
#include "FaxPictures.h"

#include "core/actions/FaxPage.h"
#include "core/actions/FaxPageComposer.h"
#include "core/actions/JpegGrayReader.h"
#include "core/platform/AtomicFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orv {
namespace {

using test::TempDir;

// Records each log line and each progress post, adds up pauses instead of sleeping, and hands out
// no lock (null), so a test can check exactly what the composer reported and how long it asked to
// wait.
class RecordingHost : public FaxPageHost {
public:
    void log(const std::string& line) override { logs.push_back(line); }
    void preparing(int preparePercent, int picturePercent) override
    {
        progress.emplace_back(preparePercent, picturePercent);
        // The check comes after the post is stored, so with stopAfterPosts 11 the eleventh post
        // sets stopped and progress ends with exactly 11 entries, as the stop test expects; a
        // negative value never stops.
        if (stopAfterPosts >= 0 && static_cast<int>(progress.size()) >= stopAfterPosts)
            stopped = true;
    }
    // Summing instead of sleeping keeps tests fast and lets them assert totals, e.g. 1000 + 100 +
    // 100 ms for a page without pictures.
    void pause(std::chrono::milliseconds d) override { pausedMs += d.count(); }
    bool stopRequested() const override { return stopped; }
    WorkerLock* lock() override { return nullptr; }

    std::vector<std::string> logs;
    std::vector<std::pair<int, int>> progress;
    long long pausedMs = 0;
    int stopAfterPosts = -1;
    bool stopped = false;
};

// Fixed header texts; the comment holds an accented letter so non-ASCII text goes through the
// drawing. The test flag is not set here and keeps FaxPageText's default.
FaxPageText sampleText()
{
    FaxPageText text;
    text.identification = "CAMERA 1";
    text.comment = "Entrée nord";
    text.date = "12 May 2003 14:30:25";
    return text;
}

// Black pixels of the one-bit page inside a rectangle (right/bottom excluded).
int blackIn(const MonoBitmap& bits, int left, int top, int right, int bottom)
{
    // The rectangle is clamped to the bitmap, so rectangles reaching past an edge (such as r.left
    // - pen at the page border) count only real pixels; an empty or inverted rectangle gives 0.
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, bits.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, bits.width()); ++x)
            n += bits.black(x, y);
    return n;
}

// Expected geometry per scale s, all divided from the scale-1 values with integer division. The
// stretched picture height follows from its width: at s = 3, 640 / 3 = 213 and 480 * 213 / 640 =
// 159.75, truncated to 159, not 480 / 3 = 160.
struct Quality {
    int scale;
    int width, height;
    int leftX, rightX;
    int pictureWidth, pictureHeight; // of a 640 x 480 picture
};

// Scale 2 halves everything exactly; scale 3 truncates: 1600 / 3 = 533, 2200 / 3 = 733, 80 / 3 =
// 26, 880 / 3 = 293.
const Quality kQualities[] = {
    {1, 1600, 2200, 80, 880, 640, 480},
    {2, 800, 1100, 40, 440, 320, 240},
    {3, 533, 733, 26, 293, 213, 159},
};

TEST(FaxPageLayout, ColumnsHeightsCaptionsAndFooterAtEachQuality)
{
    TempDir dir;
    const std::string wide = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
    const std::string small = dir.file("ORV_2024_02_29_23_59_59_007.jpg").string();
    // A colour 640 x 480 picture, a greyscale one at half size, and a path that is never written,
    // to get one picture of each kind on the page.
    test::writeJpeg(wide, 640, 480, [](int x, int y) { return test::scenePixel(x, y, 1); });
    test::writeJpeg(small, 320, 240, [](int x, int y) { return test::scenePixel(x * 2, y * 2, 2); }, true);
    const std::string missing = dir.file("gone.jpg").string();

    for (const Quality& q : kQualities) {
        SCOPED_TRACE("scale " + std::to_string(q.scale));
        FaxPage page(q.scale);
        ASSERT_EQ(page.width(), q.width);
        ASSERT_EQ(page.height(), q.height);
        RecordingHost host;
        FaxPageComposer composer(page, q.scale, host);
        // The paths are placed in the order given, so the layout's pictures follow it: wide,
        // small, then the missing one.
        ASSERT_EQ(composer.compose(sampleText(), {wide, small, missing}), FaxPageComposer::Result::Composed);
        const FaxPageLayout layout = composer.layout();
        ASSERT_EQ(layout.pictures.size(), 3u);
        const auto& a = layout.pictures[0];
        const auto& b = layout.pictures[1];
        const auto& box = layout.pictures[2];

        // Left column, right column, then the left column of the next row.
        EXPECT_EQ(a.area.left, q.leftX);
        EXPECT_EQ(b.area.left, q.rightX);
        EXPECT_EQ(box.area.left, q.leftX);
        EXPECT_EQ(a.area.top, b.area.top);
        EXPECT_EQ(a.area.width(), q.pictureWidth);
        EXPECT_EQ(a.area.height(), q.pictureHeight);
        // Stretching keeps proportions: 240 * 640 / 320 = 480 at scale 1, the same height as the
        // 640 x 480 picture.
        EXPECT_EQ(b.area.height(), q.pictureHeight) << "320 x 240 stretched to the column width";
        // The missing-picture box is 200 pixels high whatever the scale.
        EXPECT_TRUE(box.missing);
        EXPECT_EQ(box.area.width(), q.pictureWidth);
        EXPECT_EQ(box.area.height(), 200);
        // The caption starts four pixels below the picture, at every scale.
        EXPECT_EQ(a.captionTop, a.area.top + a.area.height() + 4);

        // Every picture pixel is pure black or white after its conversion.
        for (const auto* p : {&a, &b})
            for (int y = p->area.top; y <= p->area.bottom; ++y)
                for (int x = p->area.left; x <= p->area.right; ++x) {
                    const std::uint32_t v = page.pixel(x, y);
                    ASSERT_TRUE(v == 0 || v == 0xFFFFFF) << x << "," << y << " = " << std::hex << v;
                }

        // The one-bit page is only built here, so bits() is read after this call.
        composer.prepareForSending();
        const MonoBitmap& bits = page.bits();

        // The second row starts below the right-hand picture: its height,
        // the caption offset, a text line and the gap.
        page.setFont({24 / q.scale, false, false});
        // At scale 2 the gap is 32 / 2 = 16, so the second row starts 4 + one caption line + 16
        // pixels below the right-hand picture.
        EXPECT_EQ(box.area.top, b.area.top + b.area.height() + 4 + page.textHeight() + 32 / q.scale);

        // Frames: black all round, one pixel outside the picture (two at
        // "High", where the pen is two pixels wide).
        for (const auto* p : {&a, &box, &b}) {
            const FaxRect r = p->area;
            // Scale 1 gives a pen of 2, scale 2 gives 1, and scale 3 gives 2 / 3 = 0, raised to 1.
            const int pen = std::max(1, 2 / q.scale);
            // The ring's area: at scale 1 a 640 x 480 picture with pen 2 gives 644 * 484 - 640 *
            // 480 = 311696 - 307200 = 4496 pixels, all of which must be black.
            const long long frameLines = (r.width() + 2 * pen) * (r.height() + 2 * pen) - r.width() * r.height();
            EXPECT_EQ(blackIn(bits, r.left - pen, r.top - pen, r.right + pen, r.bottom + pen) -
                          blackIn(bits, r.left, r.top, r.right, r.bottom),
                      frameLines);
            // Nothing between the frame and the caption.
            EXPECT_EQ(blackIn(bits, r.left - pen, r.bottom + pen, r.right + pen, r.bottom + 4), 0);
        }
        // The missing box holds its text, the captions theirs.
        EXPECT_GT(blackIn(bits, box.area.left, box.area.top, box.area.right, box.area.bottom), 0);
        page.setFont({24 / q.scale, false, false});
        for (const auto* p : {&a, &b}) {
            // The caption band runs one text line from captionTop across the picture's width.
            const int inCaption = blackIn(bits, p->area.left, p->captionTop, p->area.right, p->captionTop + page.textHeight());
            EXPECT_GT(inCaption, 0);
        }

        // The footer ends 32 / s above the bottom and is centred.
        page.setFont({21 / q.scale, false, false});
        // The footer's top is placed so that its line ends 32 / s pixels above the page's bottom.
        EXPECT_EQ(layout.footerTop, q.height - page.textHeight() - 32 / q.scale);
        EXPECT_GT(blackIn(bits, 0, layout.footerTop, q.width, q.height), 0);
        EXPECT_EQ(blackIn(bits, 0, q.height - 32 / q.scale, q.width, q.height), 0);
        // Between the last picture and the footer nothing is drawn.
        EXPECT_EQ(blackIn(bits, 0, box.area.bottom + 2, q.width, layout.footerTop), 0);
        // Centring is checked from the outermost black pixels of the footer band: their midpoint
        // must lie within 6 pixels of half the page width.
        int leftmost = q.width, rightmost = 0;
        for (int y = layout.footerTop; y < q.height; ++y)
            for (int x = 0; x < q.width; ++x)
                if (bits.black(x, y)) {
                    leftmost = std::min(leftmost, x);
                    rightmost = std::max(rightmost, x);
                }
        EXPECT_LE(std::abs((leftmost + rightmost) / 2 - q.width / 2), 6);

        // One log line per picture in order; the missing file gets its own message instead of
        // "Picture: ".
        EXPECT_EQ(host.logs, (std::vector<std::string>{"Picture: " + wide, "Picture: " + small,
                                                       "Unable to find picture: " + missing}));
    }
}

// Each header line is placed from the previous one with 36-pixel lines and a 72-pixel banner:
// banner at 20 + 72 = 92, addressee at 92 + 72 + 36 = 200, test line at 272, comment at 344.
TEST(FaxPageLayout, HeaderLinesAsAWindowsCanvasMeasuresArial)
{
    // Arial 24 points at 96 dpi is 36 pixels high (ascent 29 + descent 7),
    // 48 points 72: header, banner, the reserved addressee line, test line
    // and comment fall where the original canvas put them.
    FaxPage page(1);
    RecordingHost host;
    FaxPageComposer composer(page, 1, host);
    ASSERT_EQ(composer.compose(sampleText(), {}), FaxPageComposer::Result::Composed);
    const FaxPageLayout& layout = composer.layout();
    EXPECT_EQ(layout.bannerTop, 20 + 2 * 36);
    EXPECT_EQ(layout.addresseeTop, 92 + 72 + 36);
    EXPECT_EQ(layout.testLineTop, 200 + 2 * 36);
    EXPECT_EQ(layout.commentTop, 272 + 2 * 36);
    // With no pictures a single log line is written, and here it carries "Test"; the alarm page
    // below logs without it.
    EXPECT_EQ(host.logs, std::vector<std::string>{"Picture Test: None available"});
    // Without pictures the page posts only its 20 % step; the 100 % post seen in the one-picture
    // test does not come.
    EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>>{{20, 0}}));
    // Pauses add up to 1200 ms on an empty page; each picture adds another 1000 ms, as the
    // one-picture test shows.
    EXPECT_EQ(host.pausedMs, 1000 + 100 + 100);

    composer.prepareForSending();
    const MonoBitmap& bits = page.bits();
    // Identification at the left, date centred, page number at the right.
    EXPECT_GT(blackIn(bits, 20, 20, 200, 56), 0);
    EXPECT_GT(blackIn(bits, 700, 20, 900, 56), 0);
    EXPECT_GT(blackIn(bits, 1450, 20, 1580, 56), 0);
    EXPECT_EQ(blackIn(bits, 1580, 0, 1600, 2200), 0);
    // Nothing between the comment and the footer when there are no pictures.
    EXPECT_EQ(blackIn(bits, 0, 344 + 36, 1600, layout.footerTop), 0);
}

TEST(FaxPageLayout, AnAlarmPageHasNoTestLineAndTheSameLayout)
{
    // The trial's page and the alarm's: only the test line differs, so the
    // pictures sit where the user saw them in the trial.
    FaxPageLayout layouts[2];
    // Arrays are indexed by the bool flag: [false] is the alarm page, [true] the trial page.
    int testLineBlack[2] = {};
    int commentBlack[2] = {};
    std::vector<std::string> logs[2];
    for (const bool test : {true, false}) {
        FaxPage page(1);
        RecordingHost host;
        FaxPageComposer composer(page, 1, host);
        FaxPageText text = sampleText();
        text.test = test;
        ASSERT_EQ(composer.compose(text, {}), FaxPageComposer::Result::Composed);
        composer.prepareForSending();
        const FaxPageLayout& layout = composer.layout();
        layouts[test] = layout;
        logs[test] = host.logs;
        // The test line's band runs from its top to the comment's top; the comment band is one
        // 36-pixel line.
        testLineBlack[test] = blackIn(page.bits(), 0, layout.testLineTop, page.width(), layout.commentTop);
        commentBlack[test] = blackIn(page.bits(), 0, layout.commentTop, page.width(), layout.commentTop + 36);
    }
    EXPECT_GT(testLineBlack[true], 0);
    EXPECT_EQ(testLineBlack[false], 0);
    // The comment draws the same in both, which shows it sits at the same place whether the test
    // line is drawn or not.
    EXPECT_EQ(commentBlack[false], commentBlack[true]);
    EXPECT_EQ(layouts[false].testLineTop, layouts[true].testLineTop);
    EXPECT_EQ(layouts[false].commentTop, layouts[true].commentTop);
    EXPECT_EQ(layouts[false].footerTop, layouts[true].footerTop);
    EXPECT_EQ(logs[false], std::vector<std::string>{"Picture: None available"});
}

TEST(FaxPageLayout, OnePictureAtHighQuality)
{
    TempDir dir;
    const std::string file = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
    test::writeJpeg(file, 640, 480, [](int x, int y) { return test::scenePixel(x, y, 3); });
    FaxPage page(1);
    RecordingHost host;
    FaxPageComposer composer(page, 1, host);
    ASSERT_EQ(composer.compose(sampleText(), {file}), FaxPageComposer::Result::Composed);
    const auto& p = composer.layout().pictures.at(0);
    EXPECT_EQ(p.area.left, 80);
    EXPECT_EQ(p.area.width(), 640);
    EXPECT_EQ(p.area.height(), 480);
    // The caption top is 484 = 480 picture rows + 4 below the picture's top.
    EXPECT_EQ(p.captionTop, p.area.top + 484);
    // The page's own steps (the job posts 0 before): 20, then 100 after the
    // picture; the rows of the picture in between carry its percentage.
    std::vector<int> pageSteps;
    // Consecutive posts with the same preparation value are merged, leaving only the page's own
    // steps.
    for (const auto& [prepare, picture] : host.progress)
        if (pageSteps.empty() || pageSteps.back() != prepare)
            pageSteps.push_back(prepare);
    EXPECT_EQ(pageSteps, (std::vector<int>{20, 100}));
    // One post per row of the rectangle, its last edge included.
    EXPECT_EQ(host.progress.size(), 1u + 481u + 1u);
    // The first row posts 0 % of the picture, the last one 100 %, all under the page's 20 %.
    EXPECT_EQ(host.progress[1], std::make_pair(20, 0));
    EXPECT_EQ(host.progress[481], std::make_pair(20, 100));
    // One picture adds 1000 ms to the 1200 ms of an empty page.
    EXPECT_EQ(host.pausedMs, 1000 + 100 + 100 + 1000);
}

// An independent reading of the conversion rule, on a plain grid of
// lightness values.
struct Grid {
    int width, height;
    std::vector<int> v;
    // Row-major storage, every pixel starting at the fill value.
    Grid(int w, int h, int fill) : width(w), height(h), v(static_cast<std::size_t>(w * h), fill) {}
    int& at(int x, int y) { return v[static_cast<std::size_t>(y * width + x)]; }
    void take(int x, int y, int error, int weight)
    {
        // Error aimed past an edge is dropped, not carried elsewhere.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        // Integer division truncates toward zero: an error of -127 with weight 7 gives -889 / 16 =
        // -55, not -56.
        int value = at(x, y) + error * weight / 16;
        // Values are kept within 0..255 after each share is added.
        at(x, y) = value < 0 ? 0 : value > 255 ? 255 : value;
    }
    void dither(int left, int top, int right, int bottom)
    {
        // Bounds are inclusive, so the right and bottom edges are converted too.
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const int old = at(x, y);
                // 128 and above turn white, so 128 itself gives an error of -127.
                const int now = old < 128 ? 0 : 255;
                at(x, y) = now;
                const int error = old - now;
                take(x + 1, y, error, 7);
                // The lower-left neighbour takes error only when x is above 1, so pixels in
                // columns 0 and 1 give nothing down-left; the edge case in the lightness test
                // depends on this.
                if (x > 1)
                    take(x - 1, y + 1, error, 3);
                take(x, y + 1, error, 5);
                take(x + 1, y + 1, error, 1);
            }
    }
};

TEST(FaxPageConversion, AFlatGreyPictureDithersAsTheRuleSays)
{
    TempDir dir;
    const std::string file = dir.file("flat.jpg").string();
    // A flat greyscale picture at quality 95; writeJpeg takes the green byte in greyscale, here
    // 0x64.
    test::writeJpeg(file, 640, 480, [](int, int) { return 0x646464; }, true, 95);
    // What the picture decodes to, by libjpeg's own tool.
    const auto decoded = test::decodeWithDjpeg(file);
    ASSERT_TRUE(decoded);
    const int grey = decoded->pixels.front();
    ASSERT_TRUE(std::all_of(decoded->pixels.begin(), decoded->pixels.end(), [&](std::uint8_t p) { return p == grey; }));

    for (const Quality& q : kQualities) {
        SCOPED_TRACE("scale " + std::to_string(q.scale));
        FaxPage page(q.scale);
        RecordingHost host;
        FaxPageComposer composer(page, q.scale, host);
        ASSERT_EQ(composer.compose(sampleText(), {file}), FaxPageComposer::Result::Composed);
        const FaxRect r = composer.layout().pictures.at(0).area;

        // The page around the picture before the conversion: white, the
        // frame (pen 2 / s, at least one pixel, growing outwards), the grey.
        Grid expected(page.width(), page.height(), 255);
        const int pen = std::max(1, 2 / q.scale);
        for (int k = 0; k < pen; ++k) {
            for (int x = r.left - 1 - k; x <= r.right + k; ++x) {
                expected.at(x, r.top - 1 - k) = 0;
                expected.at(x, r.bottom + k) = 0;
            }
            for (int y = r.top - 1 - k; y <= r.bottom + k; ++y) {
                expected.at(r.left - 1 - k, y) = 0;
                expected.at(r.right + k, y) = 0;
            }
        }
        // The row at r.bottom and the column at r.right hold the inner frame ring, not grey.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                expected.at(x, y) = grey;
        // All four edges belong to the rectangle; the frame takes part.
        expected.dither(r.left, r.top, r.right, r.bottom);

        int differences = 0;
        // The window reaches three pixels past the rectangle so error spread onto the frame and
        // the white margin is compared as well; only the first five differences are reported.
        for (int y = r.top - 3; y <= r.bottom + 3; ++y)
            for (int x = r.left - 3; x <= r.right + 3; ++x)
                if (FaxPage::lightness(page.pixel(x, y)) != expected.at(x, y) && differences++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << FaxPage::lightness(page.pixel(x, y))
                                  << " expected " << expected.at(x, y);
        EXPECT_EQ(differences, 0);
        // A mid grey gives both colours in about its share.
        int whites = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                whites += page.pixel(x, y) == 0xFFFFFF;
        // The share of white pixels should be near grey / 255 within 0.02; a grey of 100 gives
        // about 39 % white.
        EXPECT_NEAR(static_cast<double>(whites) / static_cast<double>(r.width() * r.height()), grey / 255.0, 0.02);
    }
}

TEST(FaxPageConversion, LightnessRoundsAndTheErrorSpreadsTruncated)
{
    struct Case {
        std::uint32_t colour;
        int lightness;
    };
    // The cases fit the rounded mean of the largest and smallest channel: 0x102030 gives (48 + 16)
    // / 2 = 32, 0xFF0000 gives 127.5, rounded to 128, and so do 0x00FF01 and 0x7F7F80.
    const Case cases[] = {
        {0x000000, 0}, {0xFFFFFF, 255}, {0x808080, 128}, {0xFF0000, 128}, {0x00FF01, 128}, {0x102030, 32}, {0x7F7F80, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaxPage::lightness(c.colour), c.lightness) << std::hex << c.colour;

    // 128 turns white and spreads -127: 7/16 is -55 (truncated), 3/16 -23,
    // 5/16 -39, 1/16 -7.
    FaxPage page(3);
    // A 4 x 4 block of lightness 200 with 128 at (10, 10); only that pixel is converted, so each
    // neighbour shows exactly the share it received.
    for (int y = 9; y <= 12; ++y)
        for (int x = 9; x <= 12; ++x)
            page.setPixel(x, y, 0xC8C8C8);
    page.setPixel(10, 10, 0x808080);
    page.toBlackAndWhite({10, 10, 10, 10}, [](int) { return true; });
    EXPECT_EQ(page.pixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(FaxPage::lightness(page.pixel(11, 10)), 200 - 55);
    EXPECT_EQ(FaxPage::lightness(page.pixel(9, 11)), 200 - 23);
    EXPECT_EQ(FaxPage::lightness(page.pixel(10, 11)), 200 - 39);
    EXPECT_EQ(FaxPage::lightness(page.pixel(11, 11)), 200 - 7);
    // Error only goes right and down, so the left neighbour keeps 200.
    EXPECT_EQ(FaxPage::lightness(page.pixel(9, 10)), 200) << "nothing goes back";

    // The lower-left neighbour takes nothing from columns 0 and 1.
    FaxPage edge(3);
    // (1, 0) at 96 turns black; its lower-left neighbour (0, 1) keeps 100 because x is 1.
    edge.setPixel(1, 0, 0x606060);
    edge.setPixel(0, 1, 0x646464);
    edge.toBlackAndWhite({1, 0, 1, 0}, [](int) { return true; });
    EXPECT_EQ(edge.pixel(1, 0), 0u);
    EXPECT_EQ(FaxPage::lightness(edge.pixel(0, 1)), 100);
}

TEST(FaxPageConversion, AStopEndsTheConversionAtTheNextRow)
{
    TempDir dir;
    const std::string file = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
    test::writeJpeg(file, 640, 480, [](int x, int y) { return test::scenePixel(x, y, 4); });
    FaxPage page(1);
    RecordingHost host;
    // Eleven posts are the page's 20 % step and then ten picture rows.
    host.stopAfterPosts = 11; // the page's 20 %, then ten rows
    FaxPageComposer composer(page, 1, host);
    // The stop comes during the first picture, so the composition ends there with Stopped.
    EXPECT_EQ(composer.compose(sampleText(), {file, file}), FaxPageComposer::Result::Stopped);
    EXPECT_EQ(host.progress.size(), 11u);
    ASSERT_EQ(composer.layout().pictures.size(), 1u) << "the second picture is not drawn";
    const FaxRect r = composer.layout().pictures[0].area;
    int grey = 0;
    // Row 20 lies after the ten converted rows; finding greys there shows the conversion stopped
    // rather than finishing.
    for (int x = r.left; x < r.right; ++x)
        grey += page.pixel(x, r.top + 20) != 0 && page.pixel(x, r.top + 20) != 0xFFFFFF;
    EXPECT_GT(grey, 0) << "rows after the stop keep their greys";
}

TEST(FaxPageLayout, AFileThatIsNotAPictureEndsTheComposition)
{
    TempDir dir;
    // Two bad inputs: plain text, and the first 20 bytes of a valid JPEG.
    dir.write("text.jpg", "this is not a picture");
    std::string truncated;
    test::writeJpeg(dir.file("whole.jpg").string(), 64, 48, [](int x, int y) { return test::scenePixel(x, y, 5); });
    dir.write("header-only.jpg", dir.read("whole.jpg").substr(0, 20));
    for (const char* name : {"text.jpg", "header-only.jpg"}) {
        FaxPage page(2);
        RecordingHost host;
        FaxPageComposer composer(page, 2, host);
        const std::string file = dir.file(name).string();
        EXPECT_EQ(composer.compose(sampleText(), {file}), FaxPageComposer::Result::BadPicture) << name;
        // The picture is logged before it is read, then the format failure; the composition ends
        // with BadPicture.
        EXPECT_EQ(host.logs, (std::vector<std::string>{"Picture: " + file, "Picture format not valid: " + file}));
    }
}

TEST(FaxPageLayout, AddresseeLinesAreDrawnOverEachOther)
{
    FaxPage page(2);
    RecordingHost host;
    FaxPageComposer composer(page, 2, host);
    ASSERT_EQ(composer.compose(sampleText(), {}), FaxPageComposer::Result::Composed);
    composer.prepareForSending();
    const int top = composer.layout().addresseeTop;
    // Copies are kept so each drawing can be compared with the page before it.
    const MonoBitmap before = page.bits();
    // The addressee line's band is left empty by prepareForSending.
    EXPECT_EQ(blackIn(before, 0, top, page.width(), top + page.textHeight()), 0) << "reserved and empty";
    composer.drawAddressee("0123456");
    const MonoBitmap first = page.bits();
    composer.drawAddressee("9876543");
    const MonoBitmap& second = page.bits();
    int firstOnly = 0, added = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            firstOnly += first.black(x, y) && !second.black(x, y);
            added += !first.black(x, y) && second.black(x, y);
        }
    // A second addressee adds black without removing any, so the lines overlap rather than the
    // line being cleared first.
    EXPECT_EQ(firstOnly, 0) << "the first line stays under the second";
    EXPECT_GT(added, 0);
    // Drawing the addressee changes nothing above its band.
    EXPECT_EQ(blackIn(second, 0, 0, page.width(), top) , blackIn(before, 0, 0, page.width(), top));
    EXPECT_GT(blackIn(second, 0, top, page.width(), top + page.textHeight()), 0);
}

TEST(FaxPageFile, TheBitmapFileIsAOneBitWindowsBitmap)
{
    TempDir dir;
    for (const Quality& q : kQualities) {
        FaxPage page(q.scale);
        RecordingHost host;
        FaxPageComposer composer(page, q.scale, host);
        // A path that does not exist, so the page carries a missing-picture box.
        ASSERT_EQ(composer.compose(sampleText(), {dir.file("none.jpg").string()}), FaxPageComposer::Result::Composed);
        composer.prepareForSending();
        composer.drawAddressee("+33123");
        const std::string bmp = page.toBmp();
        // A Windows bitmap starts with "BM"; byte 28 is the low byte of the bit count in the
        // header that follows the 14-byte file header.
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 1u) << "bits per pixel";
        // The file is read back by netpbm's bmptopnm and must match the page's bits pixel for
        // pixel at every scale.
        writeFileAtomically(dir.file("FAXTEMP.BMP").string(), bmp);
        const auto read = test::readBmpWithNetpbm(dir.file("FAXTEMP.BMP").string());
        ASSERT_TRUE(read) << "scale " << q.scale;
        EXPECT_TRUE(*read == page.bits()) << "scale " << q.scale;
    }
}

TEST(FaxPictureCaption, DateAndTimeFromTheFileName)
{
    // Names are given lower-case; the caption capitalises the first letter, including an accented
    // one (é to É).
    const DayNames french{"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
    const MonthNames frenchMonths{"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                  "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
    DayNames accented = french;
    accented[1] = "élundi";
    struct Case {
        std::string path;
        const DayNames* days;
        const MonthNames* months;
        std::string caption;
    };
    // A leading directory is dropped. Invalid: month 13, 29 February of the non-leap 2023, hour
    // 24, a two-digit last field without extension, a letter in the year, and an empty path.
    const Case cases[] = {
        {"ORV_2003_05_12_14_30_25_123.jpg", &englishDayNames(), &englishMonthNames(), "Monday, 12 May 2003 14:30:25.123"},
        {"/pictures/Captures/ORV_2024_02_29_00_00_00_007.jpg", &englishDayNames(), &englishMonthNames(),
         "Thursday, 29 February 2024 00:00:00.007"},
        {"ORV_2003_05_12_14_30_25_123.jpg", &french, &frenchMonths, "Lundi, 12 mai 2003 14:30:25.123"},
        {"ORV_2003_08_12_14_30_25_123.jpg", &french, &frenchMonths, "Mardi, 12 août 2003 14:30:25.123"},
        {"ORV_2003_05_12_14_30_25_123.jpg", &accented, &frenchMonths, "Élundi, 12 mai 2003 14:30:25.123"},
        {"ORV_2003_13_45_99_99_99_999.jpg", &englishDayNames(), &englishMonthNames(), "Date error !"},
        {"ORV_2023_02_29_10_00_00_000.jpg", &englishDayNames(), &englishMonthNames(), "Date error !"},
        {"ORV_2003_05_12_24_00_00_000.jpg", &englishDayNames(), &englishMonthNames(), "Date error !"},
        {"ORV_2003_05_12_14_30_25_12", &englishDayNames(), &englishMonthNames(), "Date error !"},
        {"ORV_20x3_05_12_14_30_25_123.jpg", &englishDayNames(), &englishMonthNames(), "Date error !"},
        {"", &englishDayNames(), &englishMonthNames(), "Date error !"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pictureCaption(c.path, *c.days, *c.months), c.caption) << c.path;
}

TEST(FaxPictureDecoding, ScaleAndNearestPixelsKeepEdgesSharp)
{
    struct Case {
        int natural, wanted, numerator;
    };
    // The cases fit the smallest n up to 16 with natural * n / 8 at least wanted: 640 to 213 gives
    // 2 -> 160, too small, so 3 -> 240; 4000 to 640 gives 2 -> 1000; widths too small stop at 16.
    const Case cases[] = {{640, 640, 8}, {640, 320, 4}, {640, 213, 3}, {320, 640, 16}, {4000, 640, 2}, {100, 640, 16}, {1, 640, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(JpegGrayReader::scaleNumerator(c.natural, c.wanted), c.numerator) << c.natural << " -> " << c.wanted;

    // Black left half, white right half, in 16-pixel blocks so that the
    // JPEG coding keeps both pure: stretched to every column width, each
    // output pixel is one of the two, switching once at the middle.
    TempDir dir;
    const std::string file = dir.file("halves.jpg").string();
    // Quality 100 and greyscale, so decoded halves stay within 2 of 0 and 255.
    test::writeJpeg(file, 640, 480, [](int x, int) { return x < 320 ? 0x000000u : 0xFFFFFFu; }, true, 100);
    for (const int width : {640, 320, 213, 1000}) {
        JpegGrayReader reader(file);
        EXPECT_EQ(reader.width(), 640);
        EXPECT_EQ(reader.height(), 480);
        // Height keeps the 4 : 3 proportion: 1000 gives 750, 213 gives 159.
        const int height = 480 * width / 640;
        int rows = 0;
        // The third argument is how many rows to deliver; rows must come in order from 0.
        reader.stretch(width, height, height, [&](int row, const std::uint8_t* grey) {
            EXPECT_EQ(row, rows);
            ++rows;
            for (int i = 0; i < width; ++i) {
                // Each output column takes the nearest source column, i * 640 / width, so the
                // switch from black to white happens at one column, with no blended greys.
                const int expected = i * 640 / width < 320 ? 0 : 255;
                if (std::abs(grey[i] - expected) > 2) {
                    ADD_FAILURE() << "width " << width << " column " << i << ": " << int(grey[i]);
                    return;
                }
            }
        });
        EXPECT_EQ(rows, height);
    }
    // Only the rows asked for are decoded.
    JpegGrayReader reader(file);
    int rows = 0;
    // Asking for 17 of 240 rows delivers exactly 17 callbacks.
    reader.stretch(320, 240, 17, [&](int, const std::uint8_t*) { ++rows; });
    EXPECT_EQ(rows, 17);
}

} // namespace
} // namespace orv
