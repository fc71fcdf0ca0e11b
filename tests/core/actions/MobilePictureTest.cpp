/*
 * Checks the shrinking of pictures for a small screen in two layers: first the size arithmetic of
 * mobilePictureSize on its own, then ConvertForMobile end to end. The end-to-end tests use JPEGs
 * written by cjpeg and read back by djpeg through the support helpers. Each fixture test gets a
 * fresh TempDir, writes its sources into it and converts into one fixed target name there. That
 * lets the tests also check what remains on disk after a damaged source, a planted link or a
 * directory in the target's place.
 */
#include "core/actions/MobilePicture.h"

#include "PictureTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::checkJpeg;
using test::gradientPicture;
using test::TempDir;
using test::writeJpeg;

// The expected sizes put one side exactly on 128 wide or 90 high and scale the other side by the
// same factor, keeping the larger of the two factors. For example, 640 x 480 scales by 128/640 =
// 0.2 to 128 x 96, while 640 x 360 scales by 90/360 = 0.25 to 160 x 90. Fractions are dropped (352
// x 288 gives 104.7, expected 104), small pictures are enlarged (1 x 1 becomes 128 x 128) and a
// zero side gives 0 x 0.
TEST(MobilePictureSize, CoversTheSmallScreenAndKeepsTheShape)
{
    struct Case {
        PictureSize source, expected;
    } cases[] = {
        {{640, 480}, {128, 96}},   {{320, 240}, {128, 96}},  {{352, 288}, {128, 104}},
        {{640, 360}, {160, 90}},   {{1920, 1080}, {160, 90}}, {{128, 90}, {128, 90}},
        {{1280, 900}, {128, 90}},  {{90, 128}, {128, 182}},  {{1, 1}, {128, 128}},
        {{1000, 10}, {9000, 90}},  {{100, 50}, {180, 90}},   {{0, 10}, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = mobilePictureSize(c.source);
        EXPECT_EQ(got, c.expected) << c.source.width << " x " << c.source.height << " gave " << got.width << " x "
                                   << got.height;
    }
}

class MobilePictureTest : public ::testing::Test {
protected:
    // Writes a gradient JPEG named after its size, so two calls with the same size write the same
    // file; a cjpeg failure is reported, but the path is still returned.
    std::string picture(int width, int height, bool grey = false)
    {
        const auto path = dir.file("pic" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
        const std::string error = writeJpeg(gradientPicture(width, height), path, grey);
        EXPECT_EQ(error, "");
        return path.string();
    }
    // The one target every conversion in a test writes to, inside the test's own directory.
    std::string target() const { return dir.file("ORV_iMODE_TMP.jpg").string(); }

    TempDir dir;
};

// The shrunk picture must look like the original, not only have its size:
// the mean error against the exact gradient stays within what JPEG loses.
void expectGradient(const test::RgbPicture& p, bool grey)
{
    double error = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int want[3];
            test::expectedGradient(p.width, p.height, x, y, want);
            if (grey) {
                // A grey source keeps only brightness, so the expected colour becomes its luma
                // with the BT.601 weights, rounded by the + 0.5.
                const int luma = static_cast<int>(0.299 * want[0] + 0.587 * want[1] + 0.114 * want[2] + 0.5);
                want[0] = want[1] = want[2] = luma;
            }
            for (int c = 0; c < 3; ++c)
                error += std::abs(p.pixel(x, y)[c] - want[c]);
        }
    // The mean absolute difference per channel, over every pixel, must stay below 4 out of 255.
    EXPECT_LT(error / (p.width * p.height * 3.0), 4.0);
}

TEST_F(MobilePictureTest, ShrinksToTheSmallScreenAsABaselineJpegOfQuality75)
{
    struct Case {
        int width, height, expectedWidth, expectedHeight;
        bool grey;
    } cases[] = {
        {640, 480, 128, 96, false},  {352, 288, 128, 104, false}, {640, 360, 160, 90, false},
        {1920, 1080, 160, 90, false}, {100, 50, 180, 90, false},  {640, 480, 128, 96, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.grey ? " grey" : ""));
        const auto result = ConvertForMobile(picture(c.width, c.height, c.grey), target());
        ASSERT_TRUE(result.ok()) << result.logLine;
        EXPECT_EQ(result.path, target());

        const auto check = checkJpeg(target());
        ASSERT_TRUE(check.decoded) << check.diagnostics;
        EXPECT_TRUE(check.baseline) << check.diagnostics;
        EXPECT_EQ(check.width, c.expectedWidth);
        EXPECT_EQ(check.height, c.expectedHeight);
        // Three components even for a grey source: the test requires a colour JPEG whatever the
        // input.
        EXPECT_EQ(check.components, 3);
        EXPECT_EQ(check.lumaTableRow, "8 6 5 8 12 20 26 31") << "not the quality 75 table";
        // Stops the case before expectGradient, which would divide by a zero pixel count if
        // nothing was decoded.
        ASSERT_EQ(check.picture.width, c.expectedWidth);
        expectGradient(check.picture, c.grey);
    }
}

TEST_F(MobilePictureTest, ADamagedPictureIsRefusedAndTheOldFileStays)
{
    const std::string good = test::readFile(picture(640, 480));
    // The same data under a frame header that claims 65000 x 65000 pixels.
    std::string forged = good;
    const auto frame = forged.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // Offset 5 skips the two marker bytes, the two length bytes and the precision byte, landing on
    // the frame's two-byte height and width fields, both of which are overwritten here.
    forged.replace(frame + 5, 4, "\xFD\xE8\xFD\xE8");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"half.jpg", good.substr(0, good.size() / 2)},
        {"no-end.jpg", good.substr(0, good.size() - 2)},
        {"header-only.jpg", good.substr(0, 400)},
        {"forged-size.jpg", forged},
        {"empty.jpg", ""},
        {"text.jpg", "Hello, this is not a picture\n"},
        {"png.jpg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        // Rewritten before every case, so the check below shows whether this conversion, and not
        // an earlier one, touched the target.
        dir.write("ORV_iMODE_TMP.jpg", "previous");
        const std::string source = dir.file(c.name).string();
        const auto result = ConvertForMobile(source, target());
        EXPECT_EQ(result.error, MobileConversionError::InvalidPicture);
        EXPECT_EQ(result.logLine, "Picture format not valid: " + source);
        EXPECT_EQ(result.path, "");
        EXPECT_NE(result.detail, "");
        EXPECT_EQ(dir.read("ORV_iMODE_TMP.jpg"), "previous");
    }
    // A source that does not exist is refused with the same error as a damaged one.
    const auto missing = ConvertForMobile(dir.file("gone.jpg").string(), target());
    EXPECT_EQ(missing.error, MobileConversionError::InvalidPicture);
    // Nothing but the pictures and the untouched old file: no half-written
    // temporary left behind.
    for (const auto& name : test::namesIn(dir.path()))
        EXPECT_TRUE(name.ends_with(".jpg")) << name;
}

TEST_F(MobilePictureTest, APlantedLinkIsReplacedNeverWrittenThrough)
{
    const std::string source = picture(640, 480);
    dir.write("victim", "precious");
    const fs::path victim = dir.file("victim");
    const fs::path missing = dir.file("created-through-link");
    // One link points to an existing file and one to a name that does not exist; writing through
    // either would change the victim or create the missing file.
    for (const fs::path& pointee : {victim, missing}) {
        SCOPED_TRACE(pointee.filename().string());
        fs::remove(target());
        fs::create_symlink(pointee, target());
        const auto result = ConvertForMobile(source, target());
        ASSERT_TRUE(result.ok()) << result.logLine;
        EXPECT_FALSE(fs::is_symlink(target()));
        EXPECT_EQ(checkJpeg(target()).width, 128);
        struct stat st{};
        ASSERT_EQ(::stat(target().c_str(), &st), 0);
        // The target must end up as a regular file, readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(MobilePictureTest, ATargetThatCannotBeReplacedIsAWriteError)
{
    // A directory in the target's place cannot be replaced by a file, so the conversion must fail
    // and leave the directory where it is.
    fs::create_directory(target());
    const auto result = ConvertForMobile(picture(640, 480), target());
    EXPECT_EQ(result.error, MobileConversionError::WriteRefused);
    // The literal is split because a hex escape takes every hex digit that follows it, and the
    // next letter 'c' is one.
    EXPECT_EQ(result.logLine, "# Error: Ne peut \xC3\xA9" "crire dans " + target());
    EXPECT_TRUE(fs::is_directory(target()));
}

} // namespace
} // namespace orv
