// orv-modem-sim: the simulated Class 2 fax modem, run by hand.
//
//   orv-modem-sim [--link PATH] [--class LIST] [--busy] [--no-answer]
//                 [--no-csi] [--phase-b CAUSE] [--no-echo] [--silent]
//                 [--refuse N] [--scan-time ST] [--normal-lines]
//                 [--stream-after CMD] [--pages DIR]
//
// Prints the pseudo-terminal to use as the fax device (and links PATH to
// it), then answers until interrupted; with --pages, each page received is
// written there as page-N.g3 (decode with g3topbm -reversebits).
#include "ModemSimulator.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Only a volatile sig_atomic_t may be written safely from the signal handler.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

int usage()
{
    std::cerr << "usage: orv-modem-sim [--link PATH] [--class LIST] [--busy] [--no-answer] [--no-csi]"
                 " [--phase-b CAUSE] [--no-echo] [--silent] [--refuse N] [--scan-time ST] [--normal-lines]"
                 " [--stream-after CMD] [--pages DIR]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    orv::test::ModemScript script;
    std::string link;
    std::string pagesDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last falls through to usage().
        const bool hasValue = i + 1 < argc;
        if (arg == "--link" && hasValue) {
            link = argv[++i];
        } else if (arg == "--class" && hasValue) {
            script.classAnswer = {argv[++i], "OK"};
        } else if (arg == "--busy") {
            script.dialAnswer = {"BUSY"};
        } else if (arg == "--no-answer") {
            script.dialAnswer = {"+FHNG:11"};
        } else if (arg == "--no-csi") {
            script.dialAnswer = {"+FCON", "+FDIS:1,5,0,2,0,0,0,7", "OK"};
        } else if (arg == "--phase-b" && hasValue) {
            script.fdtFailure = {std::string("+FHNG:") + argv[++i], "OK"};
        } else if (arg == "--scan-time" && hasValue) {
            script.fdcs = std::string("+FDCS:1,5,0,2,0,0,0,") + argv[++i];
        } else if (arg == "--normal-lines") {
            script.fdcs = "+FDCS:0,5,0,2,0,0,0,0";
        } else if (arg == "--stream-after" && hasValue) {
            script.streamAfter = argv[++i];
        } else if (arg == "--no-echo") {
            script.echo = false;
        } else if (arg == "--silent") {
            script.silent = true;
        } else if (arg == "--refuse" && hasValue) {
            const int n = std::atoi(argv[++i]);
            // Example: --refuse 2 gives +FPTS:2, +FPTS:2, +FPTS:1; zero or a negative count leaves
            // only +FPTS:1.
            script.pageResults.assign(static_cast<std::size_t>(n > 0 ? n : 0), "+FPTS:2");
            script.pageResults.push_back("+FPTS:1");
        } else if (arg == "--pages" && hasValue) {
            pagesDir = argv[++i];
        } else {
            return usage();
        }
    }

    orv::test::ModemSimulator modem(script);
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(modem.devicePath().c_str(), link.c_str()) != 0) {
            std::cerr << "orv-modem-sim: cannot link " << link << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    // endl flushes, so a program reading this output sees the device path at once.
    std::cout << modem.devicePath() << std::endl;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // pause() returns after each handled signal, and the loop then checks the flag again.
    while (!g_stop)
        ::pause();

    // The command log is printed only after the stop signal.
    for (const auto& c : modem.commands())
        std::cout << "> " << c << "\n";
    const auto pages = modem.pages();
    // An empty pages folder makes the loop end at once, so no page files are written.
    for (std::size_t i = 0; i < pages.size() && !pagesDir.empty(); ++i) {
        std::ofstream out(pagesDir + "/page-" + std::to_string(i + 1) + ".g3", std::ios::binary);
        out << pages[i];
    }
    std::cout << pages.size() << " page(s) received\n";
    if (modem.shortLines() > 0)
        std::cout << modem.shortLines() << " line(s) shorter than the scan time, first " << modem.firstShortLine() << "\n";
    if (!link.empty())
        ::unlink(link.c_str());
    return 0;
}
