/*
 * Decides where the programs find their data and keep their settings, from the executable's path
 * and the environment. locateProgram treats a copy as installed when ../share/i-orvalis/ exists
 * beside its folder. An installed copy takes its settings folder from the XDG configuration home
 * and its pictures folder from user-dirs.dirs. Any other copy uses the executable's folder for
 * everything. Nothing is created until prepareProgramDir is called on the result.
 */
#include "ProgramLocation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr const char* kAppFolder = "i-Orvalis";
constexpr const char* kDataFolder = "../share/i-orvalis/";

std::string withSlash(std::string dir)
{
    // An empty folder becomes "/".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string withoutSlash(std::string dir)
{
    // Stops at one character, so "/" stays the root and "///" becomes "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool isFolder(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeDir(const EnvLookup& env)
{
    // A relative or empty HOME is skipped in favour of the password database; if that gives no
    // absolute path either, the home is the root.
    if (const char* h = env("HOME"); h && *h == '/')
        return withoutSlash(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return withoutSlash(pw->pw_dir);
    return "/";
}

std::string configHome(const EnvLookup& env)
{
    // XDG base directories ignore a relative value.
    if (const char* c = env("XDG_CONFIG_HOME"); c && *c == '/')
        return withoutSlash(c);
    return withoutSlash(homeDir(env) + "/.config");
}

// One value of user-dirs.dirs: "$HOME/rest" or an absolute path, in double
// quotes; anything else is not taken.
std::string userDirValue(std::string value, const std::string& home)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return {};
    value = value.substr(1, value.size() - 2);
    std::string out;
    // Example: "$HOME/Images" with home /home/u gives /home/u/Images. "$HOMEX" is refused because
    // what follows $HOME must start with a slash.
    if (value.rfind("$HOME", 0) == 0) {
        const std::string rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/')
            return {};
        out = home + rest;
    } else if (!value.empty() && value.front() == '/') {
        out = value;
    } else {
        return {};
    }
    // The file escapes only the double quote and the backslash.
    std::string unescaped;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A backslash keeps the character after it, and a final lone backslash is kept as it is.
        if (out[i] == '\\' && i + 1 < out.size())
            ++i;
        unescaped += out[i];
    }
    return withoutSlash(unescaped);
}

} // namespace

std::string runningExecutablePath(const char* argv0)
{
    std::error_code ec;
    auto p = std::filesystem::canonical("/proc/self/exe", ec);
    // The path is empty when /proc/self/exe cannot be resolved and there is no argv0 to fall back
    // on.
    if (ec && argv0)
        p = std::filesystem::absolute(argv0, ec);
    return p.string();
}

std::string desktopPicturesDir(const EnvLookup& env)
{
    const std::string home = homeDir(env);
    std::ifstream in(configHome(env) + "/user-dirs.dirs");
    std::string line, found;
    // The last XDG_PICTURES_DIR line wins. Reading stops at the first line of 4096 bytes or more,
    // and a missing file leaves found empty.
    while (in && std::getline(in, line) && line.size() < 4096) {
        if (line.rfind("XDG_PICTURES_DIR=", 0) == 0)
            found = userDirValue(line.substr(std::strlen("XDG_PICTURES_DIR=")), home);
    }
    // With home "/" the default is "/Pictures" rather than "//Pictures".
    return found.empty() ? (home == "/" ? std::string("/Pictures") : home + "/Pictures") : found;
}

ProgramLocation locateProgram(const std::string& executablePath, const EnvLookup& env)
{
    ProgramLocation loc;
    const auto slash = executablePath.rfind('/');
    // The final slash is kept: /usr/bin/orvscan gives /usr/bin/, whose data folder
    // /usr/bin/../share/i-orvalis/ resolves to /usr/share/i-orvalis/.
    loc.executableDir = slash == std::string::npos ? std::string("./") : executablePath.substr(0, slash + 1);

    const std::string data = loc.executableDir + kDataFolder;
    loc.installed = isFolder(data);
    if (loc.installed) {
        std::error_code ec;
        const auto canonical = std::filesystem::canonical(data, ec);
        loc.dataDir = withSlash(ec ? data : canonical.string());
        loc.programDir = withSlash(configHome(env) + "/" + kAppFolder);
        loc.picturesDir = desktopPicturesDir(env) + "/" + kAppFolder;
    } else {
        loc.dataDir = loc.executableDir;
        loc.programDir = loc.executableDir;
        // A path without a slash gives "./", so captures go to "./Captures".
        loc.picturesDir = withoutSlash(loc.programDir) + "/Captures";
    }
    return loc;
}

ProgramLocation locateProgram(const std::string& executablePath)
{
    return locateProgram(executablePath, [](const char* name) { return std::getenv(name); });
}

bool prepareProgramDir(const ProgramLocation& location, std::string& reason)
{
    const std::string dir = withoutSlash(location.programDir);
    // A copy that is not installed uses the executable's folder as it is and creates nothing.
    if (!location.installed || isFolder(dir))
        return true;
    const auto parent = std::filesystem::path(dir).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        reason = "Cannot create the folder " + parent.string() + ": " + ec.message();
        return false;
    }
    // Only the last folder is made owner-only; parents get the default mode. An EEXIST caused by a
    // folder that appeared meanwhile is accepted.
    if (::mkdir(dir.c_str(), 0700) != 0 && !(errno == EEXIST && isFolder(dir))) {
        reason = "Cannot create the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!isFolder(dir)) {
        reason = dir + " is not a folder";
        return false;
    }
    return true;
}

} // namespace orv
