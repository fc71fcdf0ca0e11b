/*
 * Checks MotionDetector against synthetic grey planes built by the scene helpers, fed one after
 * another with a clock that advances per picture. Pictures holds one detector and that clock, so
 * every test starts from a fresh reference. The first picture of a run only becomes the reference
 * and is not ready, so each check is on a later picture. Cases cover the analysis step, sensor
 * noise, scattered versus grouped changes, whole-picture brightness changes, uniform pictures,
 * detection time for a walking person, the share and level settings, and malformed or resized
 * views.
 */
#include "ScanScenes.h"

#include "core/scan/MotionDetector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using orv::scan::Analysis;
using orv::scan::DetectorSettings;
using orv::scan::MotionDetector;
using namespace orv::scan::test;

namespace {

// At 320 wide, auto sharpness analyses 2x2 cells, as the step table shows.
constexpr int W = 320;
constexpr int H = 240;

// Analyses pictures one after the other, interval apart; the detections.
struct Pictures {
    MotionDetector detector;
    std::chrono::milliseconds at{0};
    explicit Pictures(DetectorSettings s = {}) : detector(s) {}
    // The clock advances before analysing, so the first picture is at 100 ms; a longer interval
    // stands for a slower picture rate.
    Analysis next(const Plane& p, std::chrono::milliseconds interval = 100ms)
    {
        at += interval;
        return detector.analyse(p.view(), at);
    }
};

TEST(MotionDetector, StepFollowsSharpnessAndAutoFollowsThePictureWidth)
{
    // Sharpness 0 is auto, where the step grows with width: 160 gives 1, 640 gives 4, 1920 gives
    // 12; sharpness n above 0 gives 2^(n-1) whatever the width, for example 5 gives 16.
    const struct { int sharpness, width, step; } cases[] = {
        {0, 160, 1}, {0, 320, 2}, {0, 640, 4}, {0, 1280, 8}, {0, 1920, 12},
        {1, 1920, 1}, {2, 640, 2}, {3, 640, 4}, {4, 640, 8}, {5, 640, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MotionDetector({85, 5, c.sharpness}).stepFor(c.width), c.step)
            << "sharpness " << c.sharpness << " width " << c.width;
}

TEST(MotionDetector, SensorNoiseNeverDetectsAtAnySharpnessOrFullSensibility)
{
    const Plane room = roomScene(W, H);
    for (const int sharpness : {0, 1, 2, 5}) {
        for (const int sensibility : {85, 100}) {
            // Settings are passed as sensibility, differences, sharpness; with sharpness 1 the
            // needed share drops from 5 to 1, so the noise must stay below a smaller share.
            Pictures run({sensibility, sharpness == 1 ? 1 : 5, sharpness});
            for (unsigned i = 0; i < 12; ++i) {
                // A different seed per picture, so consecutive pictures differ only by noise of
                // level 4.0.
                const Analysis a = run.next(withNoise(room, 4.0, i + 1));
                EXPECT_FALSE(a.detected) << "sharpness " << sharpness << " sensibility " << sensibility << " picture "
                                         << i << " share " << a.share;
                EXPECT_FALSE(a.uniform);
            }
        }
    }
}

TEST(MotionDetector, IsolatedPointsDoNotCountButTheSameAmountTogetherDoes)
{
    const Plane room = roomScene(W, H);
    // Auto on 320 wide analyses 2x2 cells: change one cell in every 4x4 of
    // them (6.25 % of the points, more than "Differences"), then about as
    // many cells in one patch.
    Plane scattered = room;
    // Each 2x2 block at a multiple of 8 is inverted: 40 x 30 blocks, 4800 pixels; the patch below
    // changes 76 x 80 = 6080 pixels.
    for (int y = 0; y < H; y += 8)
        for (int x = 0; x < W; x += 8)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    scattered.at(x + dx, y + dy) = room.at(x + dx, y + dy) > 128 ? 0 : 255;
    Plane patch = room;
    for (int y = 40; y < 120; ++y)
        for (int x = 40; x < 116; ++x)
            patch.at(x, y) = room.at(x, y) > 128 ? 0 : 255;

    Pictures a;
    a.next(room);
    const Analysis spots = a.next(scattered);
    EXPECT_TRUE(spots.ready);
    EXPECT_GT(spots.changedPoints * 100.0 / spots.totalPoints, 5.0);
    // More than 5 % of points changed, yet none count, since every changed cell stands alone.
    EXPECT_EQ(spots.countedPoints, 0);
    EXPECT_FALSE(spots.detected);

    Pictures b;
    b.next(room);
    const Analysis together = b.next(patch);
    EXPECT_TRUE(together.detected) << together.share;
}

TEST(MotionDetector, ABrightnessChangeOfTheWholePictureIsCompensated)
{
    const Plane room = roomScene(W, H);
    const struct { const char* what; double gain; int offset; } cases[] = {
        {"light switched on", 1.4, 25},
        {"light switched off", 0.5, -10},
        {"exposure up", 1.0, 45},
        {"exposure down", 1.0, -35},
    };
    for (const auto& c : cases) {
        Pictures run;
        run.next(withNoise(room, 3.0, 1));
        // Both pictures carry noise with different seeds, so only the brightness change and the
        // noise separate them.
        const Analysis a = run.next(withNoise(withBrightness(room, c.gain, c.offset), 3.0, 2));
        EXPECT_TRUE(a.ready) << c.what;
        EXPECT_FALSE(a.detected) << c.what << ": share " << a.share;
    }
    // Dusk: a minute of pictures each a little darker.
    Pictures dusk;
    for (int i = 0; i < 60; ++i) {
        // Over 60 pictures one second apart the gain falls from 1.0 to 0.41 and the offset to -29
        // (integer halving of 59).
        const Analysis a = dusk.next(withNoise(withBrightness(room, 1.0 - i * 0.01, -i / 2), 3.0, i + 1), 1000ms);
        EXPECT_FALSE(a.detected) << "dusk picture " << i;
    }
}

TEST(MotionDetector, AUniformPictureIsReportedAndNeverDetects)
{
    const Plane room = roomScene(W, H);
    Pictures run;
    run.next(room);
    // A nearly flat plane of level 12 with slight noise; a flat plane of level 240 follows.
    const Analysis covered = run.next(withNoise(Plane(W, H, 12), 2.0, 3));
    EXPECT_TRUE(covered.uniform);
    EXPECT_FALSE(covered.detected);
    EXPECT_TRUE(run.next(withNoise(Plane(W, H, 240), 2.0, 4)).uniform);
    // Detail again: a new reference, no detection for the uncovering itself.
    const Analysis back = run.next(room);
    EXPECT_FALSE(back.uniform);
    EXPECT_FALSE(back.detected);
    EXPECT_FALSE(run.next(room).detected);
}

TEST(MotionDetector, DefaultsCatchAPersonCrossingTheRoomWithinASecond)
{
    // A person at walking pace (about 1.4 m/s) a few metres away: 40 x 150
    // pixels of a 320 x 240 view, 90 pixels a second, in a noisy picture.
    const Plane room = roomScene(W, H);
    for (const int perSecond : {25, 10, 2, 1}) {
        Pictures run;
        // 1000 / perSecond gives 40, 100, 500 and 1000 ms.
        const auto interval = std::chrono::milliseconds(1000 / perSecond);
        run.next(withNoise(room, 3.0, 100));
        int detectedAt = -1;
        // At most three seconds of pictures, stopping at the first detection.
        for (int i = 0; i < perSecond * 3 && detectedAt < 0; ++i) {
            // The person starts off the left edge at x = -40 and moves 90 px a second: at 1
            // picture a second the first picture puts it at x = 50.
            const int x = -40 + 90 * (i + 1) / perSecond;
            if (run.next(withNoise(withPerson(room, x, 40, 150), 3.0, static_cast<unsigned>(i)), interval).detected)
                detectedAt = i;
        }
        ASSERT_GE(detectedAt, 0) << perSecond << " pictures a second";
        // Detection must come by the picture at one second: at 2 a second, picture 0 or 1.
        EXPECT_LT((detectedAt + 1) * interval, 1001ms) << perSecond << " pictures a second";
    }
}

TEST(MotionDetector, DifferencesSetsTheShareNeededAndSensibilityTheLevel)
{
    const Plane room = roomScene(W, H);
    const Plane person = withPerson(room, 100, 40, 150); // about 7 % of the points
    // With about 7 % changed, a share of 5 or 0 detects and 10 does not; sensibility 0 detects
    // nothing and 100 does.
    const struct { int sensibility, differences; bool detected; } cases[] = {
        {85, 5, true}, {85, 10, false}, {85, 0, true}, {0, 5, false}, {100, 5, true},
    };
    for (const auto& c : cases) {
        Pictures run({c.sensibility, c.differences, 0});
        run.next(room);
        const Analysis a = run.next(person);
        EXPECT_EQ(a.detected, c.detected) << "sensibility " << c.sensibility << " differences " << c.differences
                                          << " share " << a.share;
    }
}

TEST(MotionDetector, OddPicturesStartOverWithoutFailing)
{
    MotionDetector detector;
    std::vector<std::uint8_t> tiny{1, 2, 3, 4};
    // A null buffer and views over the four-byte buffer that cannot be analysed; each must return
    // without detecting.
    const orv::scan::LumaView cases[] = {
        {nullptr, 10, 10, 10}, {tiny.data(), 0, 1, 1}, {tiny.data(), 2, 1, 1}, {tiny.data(), 1, 1, 1},
        {tiny.data(), 2, 2, 2}, {tiny.data(), 4, 1, 4},
    };
    for (const auto& view : cases)
        EXPECT_FALSE(detector.analyse(view, 0ms).detected);
    // A size change is a new reference, not motion.
    const Plane room = roomScene(W, H);
    const Plane small = roomScene(160, 120, 7);
    // The first full-size picture only sets the reference.
    EXPECT_FALSE(detector.analyse(room.view(), 100ms).ready);
    // A different size starts over, so the 160 x 120 picture is not ready; the next one of the
    // same size is.
    EXPECT_FALSE(detector.analyse(small.view(), 200ms).ready);
    EXPECT_TRUE(detector.analyse(small.view(), 300ms).ready);
}

} // namespace
