// A download's file: beside its target until complete, then in its place.
#include "TempDir.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/StagedFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace orv {
namespace {

using test::namesIn;
using test::TempDir;

// Writes go to a second file in the target's folder; the target keeps its old content until
// commit() replaces it, and destroying an uncommitted StagedFile removes the staged file.
TEST(StagedFile, TakesTheTargetsPlaceOnlyWhenCommitted)
{
    TempDir dir;
    dir.write("version.txt", "last good");
    const std::string target = dir.file("version.txt").string();
    {
        StagedFile staged(target);
        EXPECT_EQ(staged.target(), target);
        ASSERT_TRUE(staged.write("half a ", 7));
        EXPECT_EQ(staged.size(), 7u);
        EXPECT_EQ(dir.read("version.txt"), "last good");
        // Two names: the untouched target and the staged file beside it.
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
        // Dropped: as if the download failed.
    }
    EXPECT_EQ(dir.read("version.txt"), "last good");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"version.txt"});

    std::optional<StagedFile> moved;
    {
        StagedFile staged(target);
        ASSERT_TRUE(staged.write("new ", 4));
        // The move carries the staged file and its bytes; the moved-from object leaving scope does
        // not remove it, as the final content "new one" shows.
        moved.emplace(std::move(staged));
    }
    ASSERT_TRUE(moved->write("one", 3));
    moved->commit();
    EXPECT_EQ(dir.read("version.txt"), "new one");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"version.txt"});

    // Nothing there before.
    StagedFile fresh(dir.file("other.txt").string());
    // Committing with nothing written still creates the target, empty.
    fresh.commit();
    EXPECT_EQ(dir.read("other.txt"), "");
}

TEST(StagedFile, RefusalsNameTheTargetAndLeaveNothingBehind)
{
    TempDir dir;
    const std::string missingFolder = dir.file("gone/version.txt").string();
    // The constructor throws FileWriteError naming the target when its folder does not exist, and
    // nothing is created.
    try {
        StagedFile staged(missingFolder);
        FAIL() << "created in a missing folder";
    } catch (const FileWriteError& e) {
        EXPECT_EQ(e.path(), missingFolder);
    }

    // A folder where the file should be is never replaced.
    std::filesystem::create_directory(dir.file("version.txt"));
    StagedFile staged(dir.file("version.txt").string());
    ASSERT_TRUE(staged.write("x", 1));
    // commit() refuses to replace a directory, and the staged file is gone afterwards, so only the
    // directory's name remains.
    EXPECT_THROW(staged.commit(), FileWriteError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("version.txt")));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"version.txt"});
}

} // namespace
} // namespace orv
