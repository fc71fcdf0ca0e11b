// orvctl settings DIR [--save]: the effective settings as the dialog would
// load them; with --save, every settings file loaded and saved again as the
// dialog's OK does (administrators migrating files from elsewhere).
#include "Command.h"

#include "core/settings/Settings.h"
#include "core/settings/TextEncoding.h"
#include "core/settings/UrlPassword.h"

#include <filesystem>
#include <ostream>
#include <string_view>

namespace orv::tools {

namespace {

constexpr const char* kUsage = "usage: orvctl settings DIR [--save]\n";

template <class T>
void printKeys(std::ostream& out, const char* file, const T& s)
{
    out << "[" << file << "]\n";
    for (const auto& k : T::keys()) {
        out << k.name << "=";
        switch (k.type) {
        case KeyType::Integer: out << s.*k.integer; break;
        case KeyType::Boolean: out << (s.*k.boolean ? 1 : 0); break;
        // As the dialog shows it (a Windows file's text too); a camera
        // address, or any other address (the version check's), may carry
        // its password.
        case KeyType::String:
            out << settingsTextToUtf8(std::string_view(k.name) == "Driver" ? maskedUrl(s.*k.text)
                                                                           : maskAddressPasswords(s.*k.text));
            break;
        case KeyType::Password: out << ((s.*k.text).empty() ? "(empty)" : "(set)"); break;
        }
        out << "\n";
    }
}

// Says which files exist but are not read (a FIFO, a folder, a file too big
// or refused): their keys show the defaults, and a save will not replace them.
void reportUnreadable(const SettingsFileSet& files, std::ostream& err)
{
    for (std::size_t i = static_cast<std::size_t>(SettingsFile::Ini);
         i <= static_cast<std::size_t>(SettingsFile::Message); ++i) {
        const std::string& path = files[static_cast<SettingsFile>(i)];
        const ReadProblem problem = readFile(path, ProfileFile::MaxFileBytes).problem;
        if (problem != ReadProblem::None && problem != ReadProblem::Missing)
            err << "orvctl settings: " << path << ": " << readProblemText(problem)
                << "; read as missing, never replaced\n";
    }
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> dirs;
    bool save = false;
    for (const auto& a : args) {
        if (a == "--save")
            save = true;
        else
            dirs.push_back(a);
    }
    if (dirs.size() != 1 || dirs[0].rfind("--", 0) == 0) {
        err << kUsage;
        return 2;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(dirs[0], ec);
    if (!std::filesystem::exists(status)) {
        err << "orvctl settings: no such folder: " << dirs[0] << "\n" << kUsage;
        return 2;
    }
    if (!std::filesystem::is_directory(status)) {
        err << "orvctl settings: not a folder: " << dirs[0] << "\n" << kUsage;
        return 2;
    }

    const SettingsFileSet files = programFiles(dirs[0]);
    const DiscoveredSystemDefaults system = discoverSystemDefaults();
    reportUnreadable(files, err);
    // A save loads as the dialog does, which creates the pictures folder.
    const LoadContext ctx{files, system, loadScrambleKey(files), save};
    const AllSettings all = AllSettings::load(ctx);
    const MainIni ini = MainIni::load(files);

    if (save) {
        try {
            all.save(files, ctx.scramble, false);
            ini.saveLocks(files);
        } catch (const SettingsWriteError& e) {
            err << "orvctl settings: " << e.what() << "\n";
            return 1;
        }
        out << "Saved the settings files of " << files.programDir() << "\n";
        return 0;
    }

    printKeys(out, "Orv.INI", ini);
    printKeys(out, "Orv_PARAM.DAT", all.param);
    printKeys(out, "Orv_IMAGE.DAT", all.image);
    printKeys(out, "Orv_ALERTE.DAT", all.alerte);
    printKeys(out, "Orv_PROG.DAT", all.prog);
    printKeys(out, "Orv_SMTP.DAT", all.smtp);
    printKeys(out, "Orv_FTP.DAT", all.ftp);
    printKeys(out, "Orv_NET.DAT", all.net);
    printKeys(out, "Orv_FAX.DAT", all.fax);
    printKeys(out, "Orv_VER.DAT", all.ver);
    out << "[Orv_FAX.NUM]\n";
    for (std::size_t i = 0; i < all.faxNumbers.size(); ++i)
        out << "Number" << i + 1 << "=" << settingsTextToUtf8(all.faxNumbers[i]) << "\n";
    return 0;
}

} // namespace

const Command kSettingsCommand{"settings", "[DIR] [--save]",
                               "print the effective settings of program directory DIR as INI text; with --save, "
                               "load and save every settings file as the dialog's OK does",
                               run};

} // namespace orv::tools
