// orvctl: administrators' tool for an installation's program directory.
#include "Command.h"

#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

const orv::tools::Command* const kCommands[] = {
    &orv::tools::kSettingsCommand,
    &orv::tools::kSoundCommand,
    &orv::tools::kProgramCommand,
    &orv::tools::kEmailCommand,
    &orv::tools::kFtpCommand,
    &orv::tools::kG3Command,
    &orv::tools::kModemCommand,
    &orv::tools::kFaxCommand,
    &orv::tools::kFaxPageCommand,
    &orv::tools::kScheduleCommand,
    &orv::tools::kProxyCommand,
    &orv::tools::kDialUpCommand,
    &orv::tools::kVersionCommand,
};

int usage(std::ostream& out)
{
    out << "usage: orvctl COMMAND ARGS...\n\n";
    for (const auto* c : kCommands)
        out << "  orvctl " << c->name << " " << c->usage << "\n      " << c->summary << "\n";
    return 2;
}

} // namespace

namespace orv::tools {

std::string programDirArgument(const std::string& dir)
{
    std::error_code ec;
    std::string abs = std::filesystem::absolute(dir.empty() ? "." : dir, ec).lexically_normal().string();
    if (ec)
        abs = dir;
    return (!abs.empty() && abs.back() == '/') ? abs : abs + "/";
}

} // namespace orv::tools

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(std::cerr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        usage(std::cout);
        return 0;
    }
    for (const auto* c : kCommands) {
        if (std::strcmp(argv[1], c->name) == 0)
            return c->run(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    }
    std::cerr << "orvctl: unknown command \"" << argv[1] << "\"\n";
    return usage(std::cerr);
}
