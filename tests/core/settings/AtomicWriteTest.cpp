/*
 * Tests writeFileAtomically and ProfileFile, which save settings by writing a temporary file and
 * renaming it over the target, so a refused or failed write leaves the old file whole and no
 * temporary file behind. Saves keep the mode, owner and group of the file they replace, write
 * through symbolic links, and refuse anything that is not a regular file. When the folder is
 * read-only or the owner cannot be given back, a writable file is rewritten in place instead.
 * readFile and its size limit are checked too, including how a profile load treats files it must
 * not read.
 */
#include "SettingsTestSupport.h"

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
    // Saving writes the section header and CRLF line ends.
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), "[Setup]\r\nSensibility=80\r\n");
    EXPECT_EQ(ProfileFile::load(path).readInteger("Setup", "Sensibility", 0), 80);
    // namesIn lists the entries of a folder.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Orv_PARAM.DAT"}) << "no temporary file left";
}

TEST(AtomicWrite, AMissingFileReadsAsEmpty)
{
    TempDir dir;
    // Both ways of loading give empty bytes for a missing file.
    EXPECT_EQ(ProfileFile::load(dir.file("none.DAT")).bytes(), "");
    EXPECT_EQ(ProfileFile::loadForUpdate(dir.file("none.DAT")).bytes(), "");
}

// Ways the system refuses a write that work for root too.
struct Refusal {
    const char* name;
    // Each prepare builds its obstacle in a fresh folder.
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
            // The literal is split after the second escape because 'c' is a hex digit and would
            // otherwise continue the \xA9 escape. The message is a fixed text followed by the
            // target path.
            EXPECT_EQ(std::string(e.what()), "Ne peut \xC3\xA9" "crire dans " + path) << r.name;
            EXPECT_EQ(e.path(), path) << r.name;
        }
        // The folder holds the same entries as before, so no temporary file was left.
        EXPECT_EQ(namesIn(dir.path()), before) << r.name;
    }
}

TEST(AtomicWrite, ASaveKeepsTheModeAndAPasswordFileLosesOnlyOthersRights)
{
    TempDir dir;
    // With umask 022 a new normal file gets 0644; the old umask is restored before the checks.
    const mode_t previous = ::umask(022);
    // A new Private file gets 0600 whatever the umask.
    writeFileAtomically(dir.file("new.DAT"), "x", FileAccess::Private);
    writeFileAtomically(dir.file("normal.DAT"), "x");
    struct Kept {
        const char* name;
        unsigned before;
        FileAccess access;
        unsigned after;
    };
    // A file's mode is kept on save, setgid included; Private only clears others' bits: 0666
    // becomes 0660 and 0644 becomes 0640.
    const Kept kept[] = {
        {"kept.DAT", 0640, FileAccess::Normal, 0640},
        {"shared.DAT", 0664, FileAccess::Normal, 0664},
        {"open.DAT", 0606, FileAccess::Normal, 0606},
        {"group.DAT", 0660, FileAccess::Private, 0660},
        {"world.DAT", 0666, FileAccess::Private, 0660},
        {"readable.DAT", 0644, FileAccess::Private, 0640},
        {"setgid.DAT", 02664, FileAccess::Normal, 02664},
    };
    for (const auto& k : kept) {
        dir.write(k.name, "x");
        fs::permissions(dir.file(k.name), fs::perms(k.before));
        writeFileAtomically(dir.file(k.name), "y", k.access);
    }
    ::umask(previous);

    const auto mode = [&](const char* name) { return fs::status(dir.file(name)).permissions(); };
    EXPECT_EQ(mode("new.DAT"), fs::perms(0600));
    EXPECT_EQ(mode("normal.DAT"), fs::perms(0644));
    for (const auto& k : kept) {
        EXPECT_EQ(mode(k.name), fs::perms(k.after)) << k.name;
        EXPECT_EQ(dir.read(k.name), "y") << k.name;
    }
}

TEST(AtomicWrite, ASaveKeepsTheOwnerAndGroup)
{
    // Only root can give the file to another owner first.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file another owner";
    TempDir dir;
    dir.write("Orv_FTP.DAT", "old");
    ASSERT_EQ(::chown(dir.file("Orv_FTP.DAT").c_str(), 65534, 65534), 0);
    fs::permissions(dir.file("Orv_FTP.DAT"), fs::perms(0664));
    writeFileAtomically(dir.file("Orv_FTP.DAT"), "new", FileAccess::Private);
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("Orv_FTP.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // Owner and group stay; Private turns 0664 into 0660.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(dir.read("Orv_FTP.DAT"), "new");
}

ino_t inodeOf(const fs::path& path)
{
    struct stat st{};
    // Returns 0 when stat fails.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(AtomicWrite, AFileWeCannotGiveBackItsOwnerIsRewrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file another owner";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0777));
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nHost=old\r\n");
    fs::permissions(dir.file("Orv_SMTP.DAT"), fs::perms(0666)); // root's file, writable by all
    const ino_t before = inodeOf(dir.file("Orv_SMTP.DAT"));
    const std::string path = dir.file("Orv_SMTP.DAT");
    // The write runs in a child process; the same inode and a root owner afterwards show the file
    // was rewritten in place rather than replaced.
    EXPECT_EQ(test::runInChild([&] {
                  try {
                      writeFileAtomically(path, "[Setup]\r\nHost=new\r\n");
                      return 0;
                  } catch (const FileWriteError&) {
                      return 1;
                  }
              }, true),
              0);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "still root's file";
    EXPECT_EQ(st.st_ino, before);
    EXPECT_EQ(dir.read("Orv_SMTP.DAT"), "[Setup]\r\nHost=new\r\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Orv_SMTP.DAT"});
}

TEST(AtomicWrite, ALinkIsWrittenThroughAndStaysALink)
{
    TempDir dir;
    fs::create_directories(dir.file("shared"));
    dir.write("shared/Orv_NET.DAT", "old");
    // A relative link resolves against the link's own folder.
    fs::create_symlink("shared/Orv_NET.DAT", dir.file("Orv_NET.DAT"));   // relative
    fs::create_symlink(dir.file("Orv_NET.DAT"), dir.file("second.DAT")); // a link to the link
    fs::create_symlink("shared/later.DAT", dir.file("dangling.DAT"));    // the file does not exist yet
    fs::create_symlink("loop.DAT", dir.file("loop.DAT"));

    writeFileAtomically(dir.file("Orv_NET.DAT"), "one", FileAccess::Private);
    EXPECT_EQ(dir.read("shared/Orv_NET.DAT"), "one");
    writeFileAtomically(dir.file("second.DAT"), "two");
    EXPECT_EQ(dir.read("shared/Orv_NET.DAT"), "two");
    writeFileAtomically(dir.file("dangling.DAT"), "three");
    // A write through a dangling link creates the file the link names.
    EXPECT_EQ(dir.read("shared/later.DAT"), "three");
    for (const char* link : {"Orv_NET.DAT", "second.DAT", "dangling.DAT", "loop.DAT"})
        EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
    // A link that points to itself cannot be resolved, so the write is refused.
    EXPECT_THROW(writeFileAtomically(dir.file("loop.DAT"), "x"), FileWriteError);
    // No temporary file is left in the folder holding the link targets.
    EXPECT_EQ(namesIn(dir.file("shared")), (std::vector<std::string>{"Orv_NET.DAT", "later.DAT"}));
}

TEST(AtomicWrite, WhatIsNotARegularFileIsNeverReplaced)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("Orv_FAX.NUM").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.file("Orv_MSG.DAT"));
    // A FIFO and a link to a device are not regular files: both writes throw and both entries stay
    // as they were.
    EXPECT_THROW(writeFileAtomically(dir.file("Orv_FAX.NUM"), "x"), FileWriteError);
    EXPECT_THROW(writeFileAtomically(dir.file("Orv_MSG.DAT"), "x"), FileWriteError);
    EXPECT_TRUE(fs::is_fifo(dir.file("Orv_FAX.NUM")));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Orv_FAX.NUM", "Orv_MSG.DAT"}));
}

TEST(AtomicWrite, AFileThatRefusesWritesIsNotReplacedThroughItsFolder)
{
    // Permission bits only refuse writes to users other than root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not refuse root";
    TempDir dir;
    dir.write("Orv_PARAM.DAT", "old");
    fs::permissions(dir.file("Orv_PARAM.DAT"), fs::perms(0444));
    // A read-only file is not replaced by a rename, even though its folder is writable.
    EXPECT_THROW(writeFileAtomically(dir.file("Orv_PARAM.DAT"), "new"), FileWriteError);
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), "old");
}

// Sets a file-size limit for the scope: writes past it fail half way (a
// full disk, a quota), for root as well.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process; the old action and limit are saved for the destructor.
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_action);
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        // Only the soft limit is lowered, so the destructor can raise it back.
        rlimit small = m_limit;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        ::sigaction(SIGXFSZ, &m_action, nullptr);
    }

private:
    struct sigaction m_action{};
    rlimit m_limit{};
};

// A write cut short half way (the disk is full, a quota is reached) must
// leave the old file whole.
TEST(AtomicWrite, AWriteThatFailsHalfWayLeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string old = "[Setup]\r\nSensibility=50\r\nUnknown=keep\r\n";
    dir.write("Orv_PARAM.DAT", old);
    bool refused = false;
    {
        // 64 KiB cannot fit under a 4096-byte limit, so the temporary file's write fails partway.
        FileSizeLimit limit(4096);
        try {
            writeFileAtomically(dir.file("Orv_PARAM.DAT"), std::string(64 * 1024, 'x'));
        } catch (const SettingsWriteError&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(dir.read("Orv_PARAM.DAT"), old);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Orv_PARAM.DAT"});
}

TEST(AtomicWrite, AReadOnlyFolderRewritesAWritableFileInPlace)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not refuse root";
    TempDir dir;
    const std::string old = "[Setup]\r\nSensibility=50\r\nUnknown=keep\r\n";
    dir.write("Orv.INI", old);
    dir.write("locked.DAT", "old");
    fs::permissions(dir.file("locked.DAT"), fs::perms(0444));
    dir.write("shared.DAT", "x");
    fs::permissions(dir.file("shared.DAT"), fs::perms(0646));
    const ino_t before = inodeOf(dir.file("Orv.INI"));
    // With the folder at 0555 no temporary file can be created, so a writable file is rewritten in
    // place.
    fs::permissions(dir.path(), fs::perms(0555));

    // Space for the new bytes cannot be had: refused before anything changed.
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(writeFileAtomically(dir.file("Orv.INI"), std::string(64 * 1024, 'x')), FileWriteError);
    }
    EXPECT_EQ(dir.read("Orv.INI"), old);

    writeFileAtomically(dir.file("Orv.INI"), "[Setup]\r\nA=1\r\n");
    EXPECT_EQ(dir.read("Orv.INI"), "[Setup]\r\nA=1\r\n");
    // The same inode shows the rewrite happened in place; the next write then grows the file to
    // 100000 bytes.
    EXPECT_EQ(inodeOf(dir.file("Orv.INI")), before);
    writeFileAtomically(dir.file("Orv.INI"), std::string(100000, 'y'));
    EXPECT_EQ(dir.read("Orv.INI"), std::string(100000, 'y'));

    writeFileAtomically(dir.file("shared.DAT"), "secret", FileAccess::Private);
    // Private still drops others' bits in place: 0646 becomes 0640.
    EXPECT_EQ(fs::status(dir.file("shared.DAT")).permissions(), fs::perms(0640));

    // In a read-only folder a read-only file cannot be written and a missing file cannot be
    // created.
    EXPECT_THROW(writeFileAtomically(dir.file("locked.DAT"), "new"), FileWriteError);
    EXPECT_EQ(dir.read("locked.DAT"), "old");
    EXPECT_THROW(writeFileAtomically(dir.file("missing.DAT"), "new"), FileWriteError);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Orv.INI", "locked.DAT", "shared.DAT"}));
}

TEST(AtomicWrite, AnUnreadableFileIsNotReplacedByOneWithOnlyOurKeys)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not refuse root";
    TempDir dir;
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nUnknown=keep\r\n");
    // With no read rights loadForUpdate throws instead of returning empty, so a save cannot drop
    // the Unknown key.
    fs::permissions(dir.file("Orv_SMTP.DAT"), fs::perms::none);
    EXPECT_THROW(ProfileFile::loadForUpdate(dir.file("Orv_SMTP.DAT")), SettingsWriteError);
}

TEST(FileRead, OnlyRegularFilesWithinTheLimitAreRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_directories(dir.file("folder"));
    const std::size_t limit = ProfileFile::MaxFileBytes;
    dir.write("limit", std::string(limit, 'x'));
    dir.write("over", std::string(limit + 1, 'x'));
    dir.write("empty", "");
    // A link to the file exactly at the limit is read through.
    fs::create_symlink("limit", dir.file("link"));

    struct Case {
        const char* name;
        ReadProblem problem;
    };
    const Case cases[] = {
        {"fifo", ReadProblem::NotRegular}, {"folder", ReadProblem::NotRegular}, {"over", ReadProblem::TooBig},
        {"limit", ReadProblem::None},      {"empty", ReadProblem::None},        {"link", ReadProblem::None},
        {"missing", ReadProblem::Missing}, {"limit/below", ReadProblem::Missing},
    };
    for (const auto& c : cases) {
        // In a child process: a read that blocks on the FIFO fails the test
        // instead of hanging it.
        const std::string path = dir.file(c.name);
        EXPECT_EQ(test::runInChild([&] { return static_cast<int>(readFile(path, limit).problem); }),
                  static_cast<int>(c.problem))
            << c.name;
    }
    // The file exactly at the limit is read whole.
    EXPECT_EQ(readFile(dir.file("link"), limit).bytes->size(), limit);
    EXPECT_EQ(readFile(dir.file("empty")).bytes, "");
    // readFile without a limit reads the over-limit file too.
    EXPECT_EQ(readFile(dir.file("over")).bytes->size(), limit + 1) << "no limit unless asked";

    // A profile file in their place reads as empty, and a save refuses to
    // replace it: what it holds is not lost.
    for (const char* name : {"fifo", "folder", "over"}) {
        const std::string path = dir.file(name);
        // ProfileFile::load gives empty bytes for each of these, while loadForUpdate throws naming
        // the path.
        EXPECT_EQ(test::runInChild([&] { return ProfileFile::load(path).bytes().empty() ? 0 : 1; }), 0) << name;
        EXPECT_EQ(test::runInChild([&] {
                      try {
                          ProfileFile::loadForUpdate(path);
                          return 1;
                      } catch (const SettingsWriteError& e) {
                          return e.path() == path ? 0 : 2;
                      }
                  }),
                  0)
            << name;
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    // The over-limit file is left untouched.
    EXPECT_EQ(dir.read("over").size(), limit + 1);
}

} // namespace
} // namespace orv
