// orvctl settings DIR: the effective settings as the dialog would load them.
#include "Command.h"

#include "core/settings/Settings.h"

#include <ostream>

namespace orv::tools {

namespace {

template <class T>
void printKeys(std::ostream& out, const char* file, const T& s)
{
    out << "[" << file << "]\n";
    for (const auto& k : T::keys()) {
        out << k.name << "=";
        switch (k.type) {
        case KeyType::Integer: out << s.*k.integer; break;
        case KeyType::Boolean: out << (s.*k.boolean ? 1 : 0); break;
        case KeyType::String: out << s.*k.text; break;
        case KeyType::Password: out << ((s.*k.text).empty() ? "(empty)" : "(set)"); break;
        }
        out << "\n";
    }
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1) {
        err << "usage: orvctl settings DIR\n";
        return 2;
    }
    const SettingsFileSet files(programDirArgument(args[0]) + "orvsetup", SettingsFileSet::systemTempDir());
    const DiscoveredSystemDefaults system = discoverSystemDefaults();
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);
    const MainIni ini = MainIni::load(files);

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
        out << "Number" << i + 1 << "=" << all.faxNumbers[i] << "\n";
    return 0;
}

} // namespace

const Command kSettingsCommand{"settings", "DIR",
                               "print the effective settings of program directory DIR as INI text", run};

} // namespace orv::tools
