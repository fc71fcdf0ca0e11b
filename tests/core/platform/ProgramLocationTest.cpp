// Where a copy keeps its settings: beside itself when run from its own
// folder, in the user's configuration folder once installed.
#include "TempDir.h"

#include "core/platform/ProgramLocation.h"
#include "core/settings/SettingsFileSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Stands in for the process environment: lookup hands locateProgram and desktopPicturesDir a
// getenv-like function that gives nullptr for a name not in vars.
struct FakeEnv {
    std::map<std::string, std::string> vars;
    EnvLookup lookup() const
    {
        // The lambda captures this, not a copy of vars, so the FakeEnv must outlive every call
        // made through it, and later edits to vars are seen.
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// Only build/bin exists here, and the copy must come out as not installed. Its data, settings and
// executable folders must all equal that folder with a trailing slash, even though HOME is set.
TEST(ProgramLocation, ACopyRunFromItsOwnFolderKeepsEverythingBesideItself)
{
    TempDir dir;
    fs::create_directories(dir.file("build/bin"));
    const FakeEnv env{{{"HOME", dir.path().string() + "/home"}}};
    const ProgramLocation loc = locateProgram(dir.file("build/bin/orvsetup").string(), env.lookup());
    const std::string bin = dir.file("build/bin").string() + "/";
    EXPECT_FALSE(loc.installed);
    EXPECT_EQ(loc.executableDir, bin);
    EXPECT_EQ(loc.dataDir, bin);
    EXPECT_EQ(loc.programDir, bin);
    EXPECT_EQ(loc.picturesDir, bin + "Captures");
    // The settings table is the one a plain executable path gives.
    const SettingsFileSet located(loc, "/tmp");
    // Building the file table from the location must give the same help, parameter and captures
    // paths as building it from the executable's own path.
    const SettingsFileSet plain(bin + "orvsetup", "/tmp");
    EXPECT_EQ(located[SettingsFile::Help], plain[SettingsFile::Help]);
    EXPECT_EQ(located[SettingsFile::Param], plain[SettingsFile::Param]);
    EXPECT_EQ(located.capturesDir(), plain.capturesDir());
}

// With usr/share/i-orvalis beside usr/bin the copy counts as installed. The settings folder comes
// from XDG_CONFIG_HOME only when it is absolute and non-empty, else from HOME/.config, and in
// every row pictures go to HOME/Pictures/i-Orvalis.
TEST(ProgramLocation, AnInstalledCopyUsesTheUsersConfigurationAndPicturesFolders)
{
    TempDir dir;
    fs::create_directories(dir.file("usr/bin"));
    fs::create_directories(dir.file("usr/share/i-orvalis"));
    const std::string home = dir.path().string() + "/home";
    const std::string exe = dir.file("usr/bin/orvctl").string();
    struct Row {
        const char* what;
        std::map<std::string, std::string> vars;
        std::string programDir;
    } rows[] = {
        {"XDG_CONFIG_HOME unset", {{"HOME", home}}, home + "/.config/i-Orvalis/"},
        {"XDG_CONFIG_HOME set", {{"HOME", home}, {"XDG_CONFIG_HOME", "/etc/xdg-user/"}}, "/etc/xdg-user/i-Orvalis/"},
        {"a relative XDG_CONFIG_HOME is ignored", {{"HOME", home}, {"XDG_CONFIG_HOME", "conf"}},
         home + "/.config/i-Orvalis/"},
        {"an empty XDG_CONFIG_HOME is ignored", {{"HOME", home}, {"XDG_CONFIG_HOME", ""}}, home + "/.config/i-Orvalis/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const FakeEnv env{row.vars};
        const ProgramLocation loc = locateProgram(exe, env.lookup());
        EXPECT_TRUE(loc.installed);
        EXPECT_EQ(loc.executableDir, dir.file("usr/bin").string() + "/");
        // canonical resolves any links in the temporary path, since the data folder is expected in
        // its resolved form.
        EXPECT_EQ(loc.dataDir, fs::canonical(dir.file("usr/share/i-orvalis")).string() + "/");
        // The row with "/etc/xdg-user/" expects "/etc/xdg-user/i-Orvalis/", so a trailing slash on
        // the variable must not be doubled.
        EXPECT_EQ(loc.programDir, row.programDir);
        EXPECT_EQ(loc.picturesDir, home + "/Pictures/i-Orvalis");
        const SettingsFileSet files(loc, "/tmp");
        // The help file is read from the data folder, the parameter file from the settings folder,
        // and captures go to the pictures folder.
        EXPECT_EQ(files[SettingsFile::Help], loc.dataDir + "OrvEN32.html");
        EXPECT_EQ(files[SettingsFile::Param], row.programDir + "Orv_PARAM.DAT");
        EXPECT_EQ(files.capturesDir(), loc.picturesDir);
    }
}

// desktopPicturesDir reads HOME/.config/user-dirs.dirs. A quoted value is taken as an absolute
// path or as $HOME followed by a slash, escaped quotes are unescaped and a trailing slash is
// dropped. Any other form, or no file, gives HOME/Pictures.
TEST(ProgramLocation, ThePicturesFolderComesFromTheDesktopsUserDirs)
{
    TempDir dir;
    const std::string home = dir.path().string();
    struct Row {
        const char* file; // nullptr: no user-dirs.dirs
        std::string pictures;
    } rows[] = {
        {nullptr, home + "/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/srv/camera\"\n", "/srv/camera"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"/\"\n", home + "/My \"Pics\""},
        // Disabled by xdg-user-dirs: the home folder itself.
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", home},
        // Not a form the file allows: the default.
        {"XDG_PICTURES_DIR=Pictures\n", home + "/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", home + "/Pictures"},
        {"XDG_PICTURES_DIR=\"relative\"\n", home + "/Pictures"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file ? row.file : "(no file)");
        // Removing the file first keeps one row's file from leaking into the next.
        fs::remove(dir.file(".config/user-dirs.dirs"));
        if (row.file) {
            fs::create_directories(dir.file(".config"));
            dir.write(".config/user-dirs.dirs", row.file);
        }
        const FakeEnv env{{{"HOME", home}}};
        EXPECT_EQ(desktopPicturesDir(env.lookup()), row.pictures);
    }
}

TEST(ProgramLocation, TheSettingsFolderIsCreatedOwnerOnlyOrRefusedWithItsName)
{
    TempDir dir;
    fs::create_directories(dir.file("usr/bin"));
    fs::create_directories(dir.file("usr/share/i-orvalis"));
    const std::string exe = dir.file("usr/bin/orvsetup").string();

    FakeEnv env{{{"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", dir.file("deep/config").string()}}};
    ProgramLocation loc = locateProgram(exe, env.lookup());
    std::string reason;
    // deep/config does not exist yet, so the call must create the missing parents as well as
    // i-Orvalis inside them.
    ASSERT_TRUE(prepareProgramDir(loc, reason)) << reason;
    struct stat st{};
    ASSERT_EQ(::stat(dir.file("deep/config/i-Orvalis").c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits, so any of them, or any group or other
    // bit, fails the check.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(prepareProgramDir(loc, reason)); // already there

    // A configuration folder that is a file: refused, nothing made.
    dir.write("plain-file", "x");
    env.vars["XDG_CONFIG_HOME"] = dir.file("plain-file").string();
    loc = locateProgram(exe, env.lookup());
    reason.clear();
    EXPECT_FALSE(prepareProgramDir(loc, reason));
    EXPECT_NE(reason.find("plain-file"), std::string::npos) << reason;
    // The file's content is unchanged, so the refused call did not write over it.
    EXPECT_EQ(dir.read("plain-file"), "x");

    // The settings name taken by a file.
    fs::create_directories(dir.file("conf2"));
    dir.write("conf2/i-Orvalis", "x");
    env.vars["XDG_CONFIG_HOME"] = dir.file("conf2").string();
    loc = locateProgram(exe, env.lookup());
    reason.clear();
    EXPECT_FALSE(prepareProgramDir(loc, reason));
    EXPECT_NE(reason.find("conf2/i-Orvalis"), std::string::npos) << reason;
}

} // namespace
} // namespace orv
