/*
 * Checks picture naming, the JPEG store, the date stamp, pruning and the scan log against real
 * files in a temporary folder. Names built by pictureFileName must pass isPictureFileName and read
 * back through pictureCaption. StoreFixture builds a PictureStore over a Captures folder and an
 * Orv_IMAGE.DAT settings file, and records each line the store logs. The store tests then check
 * the files written, the LastImage line rewritten, what is logged when the folder refuses, and
 * which files prune deletes when kept days run out or room is short. The last test checks that
 * ScanLogFile writes a framed log only when logging is on.
 */
#include "../actions/PictureTestSupport.h"
#include "ManualClock.h"
#include "ScanScenes.h"
#include "TempDir.h"

#include "core/actions/FaxPageComposer.h"
#include "core/scan/PictureStore.h"
#include "core/scan/ScanLog.h"
#include "core/settings/SettingsFileSet.h"
#include "core/settings/PictureName.h"
#include "core/worker/LogDate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using namespace orv::scan;
using orv::PictureStamp;
using orv::test::TempDir;

namespace fs = std::filesystem;

namespace {

// Fixed picture time for the tests. The expected names show its fields in order from year to
// millisecond: "2003_05_12_14_30_25_123".
const PictureStamp kStamp{2003, 5, 12, 14, 30, 25, 123};

// Wraps the test gradient in an RgbImage of the same size, so a stored picture can later be
// compared with gradientPicture pixel by pixel.
RgbImage gradient(int w, int h)
{
    const orv::test::RgbPicture p = orv::test::gradientPicture(w, h);
    return RgbImage{w, h, p.rgb};
}

TEST(PictureNames, EveryPrefixGivesANameTheCaptionReaderReads)
{
    // The caption of the ORV name is the reference that every other prefix must match.
    const std::string reference =
        orv::pictureCaption("ORV_2003_05_12_14_30_25_123.jpg", orv::englishDayNames(), orv::englishMonthNames());
    ASSERT_EQ(reference, "Monday, 12 May 2003 14:30:25.123");
    // The empty prefix gives "_2003_05_12_14_30_25_123.jpg", which must still be recognised and
    // captioned.
    for (const std::string prefix : {"ORV", "AB", "A", ""}) {
        const std::string name = orv::pictureFileName(prefix, kStamp);
        EXPECT_EQ(name, prefix + "_2003_05_12_14_30_25_123.jpg");
        EXPECT_TRUE(orv::isPictureFileName(name, prefix)) << name;
        EXPECT_EQ(orv::pictureCaption("/some/folder/" + name, orv::englishDayNames(), orv::englishMonthNames()),
                  reference)
            << "prefix \"" << prefix << "\"";
    }
    // Names of another prefix, another kind or a temporary file are not ours.
    const struct { const char* name; const char* prefix; } others[] = {
        {"ORV_2003_05_12_14_30_25_123.png", "ORV"}, {"XYZ_2003_05_12_14_30_25_123.jpg", "ORV"},
        {"AORV_2003_05_12_14_30_25_123.jpg", "ORV"}, {".ORV_2003_05_12_14_30_25_123.jpg.tmp1-0", "ORV"},
        {"ORV_2003_05_12_14_30_25_12x.jpg", "ORV"}, {"A_2003_05_12_14_30_25_123.jpg", "AB"},
    };
    // Rejected in turn: another extension, another prefix, extra letters before the prefix, a
    // temporary file name, a non-digit millisecond, and a prefix shorter than the one asked for.
    for (const auto& o : others)
        EXPECT_FALSE(orv::isPictureFileName(o.name, o.prefix)) << o.name;
    // The original rule still reads names it always read.
    EXPECT_EQ(orv::pictureCaption("ORV_2003_13_45_99_99_99_999.jpg", orv::englishDayNames(), orv::englishMonthNames()),
              "Date error !");
}

// Each test gets a fresh TempDir, and logged collects the lines passed to the store's logging
// callback, in order.
struct StoreFixture : ::testing::Test {
    TempDir dir;
    std::vector<std::string> logged;
    // Pictures go to Captures with prefix ORV, no date stamp and quality 90. LastImage is kept in
    // Orv_IMAGE.DAT inside the temporary folder.
    PictureSettings settings()
    {
        PictureSettings s;
        s.folder = (dir.path() / "Captures").string();
        s.prefix = "ORV";
        s.date = false;
        s.quality = 90;
        s.imageFile = dir.file("Orv_IMAGE.DAT").string();
        return s;
    }
    PictureStore make(const PictureSettings& s)
    {
        PictureStore store(s, [this](const std::string& line) { logged.push_back(line); });
        store.setSpaceProbe({}); // plenty of room unless a test says otherwise
        return store;
    }
    // Captures exists before each test. A test that needs a missing folder points the settings
    // somewhere else.
    void SetUp() override { fs::create_directories(dir.path() / "Captures"); }
};

TEST_F(StoreFixture, StoresAJpegDjpegDecodesAndSetsLastImageKeepingEveryOtherLine)
{
    // The file holds a comment line, spaces around a key, a blank line and a second section with
    // its own LastImage, all with CRLF endings. Only the Setup LastImage may change.
    const std::string before = "; written by hand\r\n[Setup]\r\nFrequency=1\r\n  Quality = 50 \r\nLastImage=old.jpg\r\n"
                               "Prefix=ORV\r\n\r\n[Other]\r\nLastImage=keep me\r\n";
    dir.write("Orv_IMAGE.DAT", before);
    PictureStore store = make(settings());
    const auto path = store.store(gradient(64, 48), kStamp);
    ASSERT_TRUE(path) << (logged.empty() ? "" : logged.back());
    // The file name comes from the prefix and the stamp alone.
    EXPECT_EQ(*path, (dir.path() / "Captures" / "ORV_2003_05_12_14_30_25_123.jpg").string());
    EXPECT_EQ(orv::test::namesIn(dir.path() / "Captures"),
              std::vector<std::string>{"ORV_2003_05_12_14_30_25_123.jpg"}); // no temporary file left

    const orv::test::JpegCheck check = orv::test::checkJpeg(*path);
    ASSERT_TRUE(check.decoded) << check.diagnostics;
    EXPECT_EQ(check.width, 64);
    EXPECT_EQ(check.height, 48);
    EXPECT_EQ(check.components, 3);
    const orv::test::RgbPicture original = orv::test::gradientPicture(64, 48);
    // Each channel must be within 12 of the source at three points, which allows for JPEG loss at
    // quality 90.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{60, 10}, std::pair{32, 40}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(check.picture.pixel(x, y)[c], original.pixel(x, y)[c], 12) << x << "," << y;

    std::string after = before;
    // 17 is the length of "LastImage=old.jpg", so only that line is replaced in the expected text.
    after.replace(after.find("LastImage=old.jpg"), 17, "LastImage=" + *path);
    EXPECT_EQ(dir.read("Orv_IMAGE.DAT"), after);
    EXPECT_EQ(store.lastPicture(), *path);

    // A second picture in the same millisecond gets its own name.
    const auto second = store.store(gradient(64, 48), kStamp);
    ASSERT_TRUE(second);
    // The name is already taken, so the millisecond goes from 123 to 124.
    EXPECT_EQ(fs::path(*second).filename(), "ORV_2003_05_12_14_30_25_124.jpg");
}

TEST_F(StoreFixture, TheDateStampChangesPixelsWhereTheTextIsOnLightAndDarkScenes)
{
    // A black scene and a white scene, so the stamp must stand out on both.
    for (const int level : {0, 255}) {
        const test::Plane flat(160, 120, static_cast<std::uint8_t>(level));
        RgbImage stamped = test::rgbOf(flat);
        drawDateStamp(stamped, stampText(kStamp));
        int light = 0, dark = 0, changedAbove = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                // Reads the red channel only. Pixel (x, y) starts at byte (y * 160 + x) * 3.
                const std::uint8_t v = stamped.pixels[(static_cast<std::size_t>(y) * 160 + x) * 3];
                // Rows 0 to 99 must stay untouched, so any change must fall in rows 100 to 119.
                if (v != level && y < 100)
                    ++changedAbove;
                // On the black scene the light letters must show; on the white scene their dark
                // outline must show.
                light += v > 200;
                dark += v < 55;
            }
        EXPECT_EQ(changedAbove, 0) << "the stamp stays in the bottom strip";
        // White letters and their dark outline are both there.
        EXPECT_GT(level == 0 ? light : dark, 50) << "scene level " << level;
    }
    // The stamp text leaves out the milliseconds.
    EXPECT_EQ(stampText(kStamp), "2003-05-12 14:30:25");

    // Stored with "Date": the decoded picture differs in the corner only.
    PictureSettings s = settings();
    s.date = true;
    PictureStore store = make(s);
    const auto path = store.store(test::rgbOf(test::Plane(160, 120, 128)), kStamp);
    ASSERT_TRUE(path);
    const orv::test::JpegCheck check = orv::test::checkJpeg(*path);
    ASSERT_TRUE(check.decoded) << check.diagnostics;
    // At (80, 20), far from the stamp, the gray of 128 survives to within 4.
    EXPECT_NEAR(check.picture.pixel(80, 20)[0], 128, 4);
    int differ = 0;
    // Counts pixels in the bottom-left 100 by 20 area that are more than 40 away from the gray.
    for (int y = 100; y < 120; ++y)
        for (int x = 0; x < 100; ++x)
            differ += std::abs(check.picture.pixel(x, y)[0] - 128) > 40;
    EXPECT_GT(differ, 50);
}

TEST_F(StoreFixture, AFolderThatRefusesIsLoggedOnceAndStoringResumesWhenItWorks)
{
    PictureSettings s = settings();
    // This folder is never created, so every store fails until the test creates it.
    s.folder = (dir.path() / "Missing").string();
    PictureStore store = make(s);
    EXPECT_FALSE(store.store(gradient(32, 24), kStamp));
    // One second later, so the second try uses another name. It still adds no log line.
    PictureStamp later = kStamp;
    later.second += 1;
    EXPECT_FALSE(store.store(gradient(32, 24), later));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cannot store pictures in " + s.folder), std::string::npos) << logged[0];
    // A failed store writes no settings file.
    EXPECT_FALSE(dir.exists("Orv_IMAGE.DAT")) << "LastImage names only stored pictures";

    // Once the folder exists, the next store succeeds and logs a second line, and the folder holds
    // only that picture.
    fs::create_directories(s.folder);
    later.second += 1;
    const auto path = store.store(gradient(32, 24), later);
    ASSERT_TRUE(path);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[1].find("stored again"), std::string::npos) << logged[1];
    EXPECT_EQ(orv::test::namesIn(s.folder), std::vector<std::string>{fs::path(*path).filename().string()});
}

TEST_F(StoreFixture, AReadOnlyFolderGetsNoPartOfAPicture)
{
    // Root can write into a folder without write permission, so the refusal cannot be checked as
    // root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; run as another user to check refusals";
    PictureSettings s = settings();
    // Read and execute only: the folder can be listed but not written to.
    fs::permissions(s.folder, fs::perms::owner_read | fs::perms::owner_exec);
    PictureStore store = make(s);
    EXPECT_FALSE(store.store(gradient(32, 24), kStamp));
    // A second refusal with the same stamp must not be logged again.
    EXPECT_FALSE(store.store(gradient(32, 24), kStamp));
    // Write permission is given back before the check. The folder must hold nothing, not even a
    // temporary file.
    fs::permissions(s.folder, fs::perms::owner_all);
    EXPECT_TRUE(orv::test::namesIn(s.folder).empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cannot store pictures"), std::string::npos) << logged[0];
}

TEST_F(StoreFixture, PruningDeletesOnlyOwnPicturesOldestFirstAndKeepsTheNewest)
{
    const fs::path folder = dir.path() / "Captures";
    // Our own pictures in time order: the 1st, the 9th, the 10th at 09:00, the 11th at 08:00 and
    // the 12th at 07:00.
    const std::vector<std::string> own = {
        "ORV_2024_01_01_10_00_00_000.jpg", "ORV_2024_01_09_10_00_00_000.jpg", "ORV_2024_01_10_09_00_00_000.jpg",
        "ORV_2024_01_11_08_00_00_000.jpg", "ORV_2024_01_12_07_00_00_000.jpg"};
    // Another prefix, a free name, and our prefix with .png. None of these may ever be deleted.
    const std::vector<std::string> foreign = {"XYZ_2020_01_01_10_00_00_000.jpg", "holiday.jpg",
                                              "ORV_2020_01_01_10_00_00_000.png"};
    for (const auto& name : own)
        orv::test::writeFile(folder / name, std::string(1000, 'x'));
    for (const auto& name : foreign)
        orv::test::writeFile(folder / name, "keep");
    const orv::LocalDateTime now{2024, 1, 12, 12, 0, 0, 6};

    // KeepDays 2: the 9th and older go, the 10th stays (two full days).
    PictureSettings s = settings();
    // The 10th at 09:00 is more than 48 hours before now yet stays, so age is counted in calendar
    // days, not hours.
    s.keepDays = 2;
    PictureStore aged = make(s);
    EXPECT_EQ(aged.prune(now), 2);
    for (const auto& name : {own[0], own[1]})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / own[2]));

    // Short of room until two more files are gone: the oldest go first, the
    // newest is never deleted, other files never.
    s.keepDays = 0;
    PictureStore full = make(s);
    const auto count = [&] { return static_cast<int>(orv::test::namesIn(folder).size()); };
    // Counts every file in the folder. Three own files and three foreign files leave 6, which is
    // more than 4, so it reports 1 MiB. Deleting the 10th leaves 5, still short. Deleting the 11th
    // leaves 4, which reports 50 GiB. That makes 2 deletions.
    full.setSpaceProbe([&](const std::string&) {
        return std::optional<FolderSpace>(FolderSpace{100ull << 30, count() > 4 ? 1ull << 20 : 50ull << 30});
    });
    EXPECT_EQ(full.prune(now), 2);
    EXPECT_TRUE(fs::exists(folder / own[4]));
    for (const auto& name : foreign)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("2 oldest pictures deleted"), std::string::npos) << logged.back();

    // Always short: everything of ours but the newest goes.
    full.setSpaceProbe([](const std::string&) { return std::optional<FolderSpace>(FolderSpace{100, 1}); });
    full.prune(now);
    EXPECT_TRUE(fs::exists(folder / own[4]));
    // 4 files are left: the newest own picture and the three foreign ones.
    EXPECT_EQ(count(), 4);
}

TEST_F(StoreFixture, PruningForRoomNeverDeletesThePictureJustStored)
{
    // The picture just stored may sort before another of ours (the wall
    // clock set back): LastImage names it, it must stay.
    const fs::path folder = dir.path() / "Captures";
    // The 999 ms name sorts after the new picture (25_123), and the 24_000 name sorts before it.
    const std::string later = "ORV_2003_05_12_14_30_25_999.jpg";
    orv::test::writeFile(folder / later, std::string(1000, 'x'));
    orv::test::writeFile(folder / "ORV_2003_05_12_14_30_24_000.jpg", std::string(1000, 'x'));
    PictureStore store = make(settings());
    store.setSpaceProbe([](const std::string&) { return std::optional<FolderSpace>(FolderSpace{100, 1}); });
    const auto path = store.store(gradient(64, 48), kStamp);
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::exists(*path)) << "the picture LastImage names was deleted";
    EXPECT_TRUE(fs::exists(folder / later)) << "the newest name stays too";
    // Only the 24_000 file is deleted. The new picture and the later name both stay.
    EXPECT_EQ(orv::test::namesIn(folder), (std::vector<std::string>{fs::path(*path).filename().string(), later}));
    // A later prune, still short of room, deletes nothing: one file is the newest name and the
    // other is the picture stored last.
    EXPECT_EQ(store.prune({2003, 5, 12, 15, 0, 0, 2}), 0);
    EXPECT_TRUE(fs::exists(*path));
}


TEST(ScanLog, WritesTimedLinesWhenLogIsTickedAndNothingOtherwise)
{
    TempDir dir;
    // The log ends up as Orv_SCAN.LOG in the temporary folder.
    const orv::SettingsFileSet files((dir.path() / "orvscan").string(), dir.path().string());
    // The fixed clock makes the line read "09:07:03 Scanner started".
    orv::test::ManualClock clock({2024, 3, 5, 9, 7, 3, 3});
    {
        // The inner scope destroys the log before the file is read.
        ScanLogFile log(files, true, clock);
        std::vector<std::string> seen;
        log.setObserver([&](const std::string& line) { seen.push_back(line); });
        log.open();
        log.scanLog("Scanner started");
        log.close();
        EXPECT_FALSE(seen.empty());
    }
    const std::string text = dir.read("Orv_SCAN.LOG");
    // rfind at position 0 checks that the text starts with the header line.
    EXPECT_EQ(text.rfind("Logfile \"Scanner\"\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n09:07:03 Scanner started\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("End of \"Scanner\""), std::string::npos) << text;

    TempDir other;
    const orv::SettingsFileSet quiet((other.path() / "orvscan").string(), other.path().string());
    // With logging off, open, write and close create no file at all.
    ScanLogFile off(quiet, false, clock);
    off.open();
    off.scanLog("Scanner started");
    off.close();
    EXPECT_FALSE(other.exists("Orv_SCAN.LOG"));
}

} // namespace
