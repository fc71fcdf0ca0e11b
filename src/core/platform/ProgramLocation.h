#pragma once

// Where the programs keep their settings and find their data. A copy run
// from its own folder (the build tree, an unpacked archive) keeps its
// settings beside the executables, as the scanner always did. An installed
// copy (its data in ../share/i-orvalis/ beside its bin/) cannot write
// there: it keeps them in the user's configuration folder instead.

#include <functional>
#include <string>

namespace orv {

struct ProgramLocation {
    bool installed = false;
    // The running executables (orvsetup, orvscan, orvctl), with a final "/".
    std::string executableDir;
    // The help file and other read-only data, with a final "/".
    std::string dataDir;
    // The settings files, logs and schedule, with a final "/".
    std::string programDir;
    // The default pictures folder (no final "/").
    std::string picturesDir;
};

// Reads an environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// The full path of the running executable.
std::string runningExecutablePath(const char* argv0 = nullptr);

// Decides every folder from the executable's path. Installed copies use
// $XDG_CONFIG_HOME/i-Orvalis/ (~/.config when unset or not absolute) and
// the desktop's pictures folder + "/i-Orvalis"; nothing is created here.
ProgramLocation locateProgram(const std::string& executablePath, const EnvLookup& env);
ProgramLocation locateProgram(const std::string& executablePath);

// XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an
// absolute path), else $HOME/Pictures.
std::string desktopPicturesDir(const EnvLookup& env);

// Creates the program directory of an installed copy (owner-only, with its
// missing parents). True when it exists as a folder afterwards; otherwise
// a reason naming the path.
bool prepareProgramDir(const ProgramLocation& location, std::string& reason);

} // namespace orv
