#include "TempDir.h"
#include "core/settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

using test::namesIn;
using test::TempDir;
namespace fs = std::filesystem;

TEST(AtomicWrite, SaveCreatesTheFileWithCrLfAndLoadReadsItBack)
{
    TempDir dir;
    const std::string path = dir.file("Orv_PARAM.DAT");
    ProfileFile f;
    f.writeInteger("Setup", "Sensibility", 80);
    f.save(path);
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), "[Setup]\r\nSensibility=80\r\n");
    EXPECT_EQ(ProfileFile::load(path).readInteger("Setup", "Sensibility", 0), 80);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Orv_PARAM.DAT"}) << "no temporary file left";
}

TEST(AtomicWrite, AMissingFileReadsAsEmpty)
{
    TempDir dir;
    EXPECT_EQ(ProfileFile::load(dir.file("none.DAT")).bytes(), "");
    EXPECT_EQ(ProfileFile::loadForUpdate(dir.file("none.DAT")).bytes(), "");
}

// Ways the system refuses a write that work for root too.
struct Refusal {
    const char* name;
    std::function<std::string(const TempDir&)> prepare; // returns the target path
};

TEST(AtomicWrite, ARefusedWriteRaisesTheUserMessageAndLeavesNoTemporaryFile)
{
    const Refusal refusals[] = {
        {"target is a directory",
         [](const TempDir& d) {
             fs::create_directories(d.file("Orv.INI") / "inside");
             return d.file("Orv.INI").string();
         }},
        {"folder is a regular file",
         [](const TempDir& d) {
             d.write("plain", "x");
             return (d.file("plain") / "Orv.INI").string();
         }},
        {"folder missing", [](const TempDir& d) { return (d.file("missing") / "Orv.INI").string(); }},
    };
    for (const auto& r : refusals) {
        TempDir dir;
        const std::string path = r.prepare(dir);
        const auto before = namesIn(dir.path());
        try {
            writeFileAtomically(path, "[Setup]\r\nA=1\r\n");
            ADD_FAILURE() << r.name << ": the write was not refused";
        } catch (const SettingsWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Ne peut \xC3\xA9" "crire dans " + path) << r.name;
            EXPECT_EQ(e.path(), path) << r.name;
        }
        EXPECT_EQ(namesIn(dir.path()), before) << r.name;
    }
}

TEST(AtomicWrite, AReadOnlyFolderRefusesTheWrite)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not refuse root";
    TempDir dir;
    dir.write("Orv.INI", "old");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(writeFileAtomically(dir.file("Orv.INI"), "new"), SettingsWriteError);
    EXPECT_EQ(dir.read("Orv.INI"), "old");
}

// A write cut short half way (the disk is full, a quota is reached) must
// leave the old file whole. A file-size limit makes the write fail half way,
// for root as well.
TEST(AtomicWrite, AWriteThatFailsHalfWayLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string old = "[Setup]\r\nSensibility=50\r\nUnknown=keep\r\n";
    dir.write("Orv_PARAM.DAT", old);

    struct sigaction ignore{}, previousAction{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    bool refused = false;
    try {
        writeFileAtomically(dir.file("Orv_PARAM.DAT"), std::string(64 * 1024, 'x'));
    } catch (const SettingsWriteError&) {
        refused = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_TRUE(refused);
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), old);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Orv_PARAM.DAT"});
}

TEST(AtomicWrite, PrivateFilesAreOwnerOnlyAndOthersFollowTheUmask)
{
    TempDir dir;
    const mode_t previous = ::umask(022);
    writeFileAtomically(dir.file("new.DAT"), "x", FileAccess::Private);
    writeFileAtomically(dir.file("normal.DAT"), "x");
    // An existing password file readable by others becomes owner-only.
    dir.write("old.DAT", "x");
    fs::permissions(dir.file("old.DAT"), fs::perms(0644));
    writeFileAtomically(dir.file("old.DAT"), "y", FileAccess::Private);
    // A normal file keeps the mode its owner gave it.
    dir.write("kept.DAT", "x");
    fs::permissions(dir.file("kept.DAT"), fs::perms(0640));
    writeFileAtomically(dir.file("kept.DAT"), "y");
    ::umask(previous);

    const auto mode = [&](const char* name) { return fs::status(dir.file(name)).permissions(); };
    EXPECT_EQ(mode("new.DAT"), fs::perms(0600));
    EXPECT_EQ(mode("normal.DAT"), fs::perms(0644));
    EXPECT_EQ(mode("old.DAT"), fs::perms(0600));
    EXPECT_EQ(mode("kept.DAT"), fs::perms(0640));
}

TEST(AtomicWrite, AnUnreadableFileIsNotReplacedByOneWithOnlyOurKeys)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not refuse root";
    TempDir dir;
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nUnknown=keep\r\n");
    fs::permissions(dir.file("Orv_SMTP.DAT"), fs::perms::none);
    EXPECT_THROW(ProfileFile::loadForUpdate(dir.file("Orv_SMTP.DAT")), SettingsWriteError);
}

} // namespace
} // namespace orv
