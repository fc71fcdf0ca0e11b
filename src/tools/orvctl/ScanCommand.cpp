// orvctl scan status|start|pause|stop|stop-alarm: the running scanner,
// reached through the instance channel of the single-instance rule.
#include "Command.h"

#include "core/platform/SingleInstance.h"

#include <ostream>

namespace orv::tools {

namespace {

constexpr const char* kUsage = "usage: orvctl scan status|start|pause|stop|stop-alarm\n";

bool known(const std::string& word)
{
    for (const char* command : {"status", "start", "pause", "stop", "stop-alarm"})
        if (word == command)
            return true;
    return false;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1 || !known(args[0])) {
        err << kUsage;
        return 2;
    }
    const auto answer = InstanceChannel::sendCommand("scan " + args[0]);
    if (!answer) {
        err << "orvctl scan: no scanner is running\n";
        return 1;
    }
    if (answer->rfind("unknown command", 0) == 0) {
        // The lock holder is the options dialog, which takes no commands.
        err << "orvctl scan: the options dialog is running, not the scanner\n";
        return 1;
    }
    out << *answer;
    return 0;
}

} // namespace

const Command kScanCommand = {"scan", "status|start|pause|stop|stop-alarm",
                              "asks the running scanner for its state, starts, pauses or stops it, or ends its "
                              "looping alarm sound",
                              run};

} // namespace orv::tools
