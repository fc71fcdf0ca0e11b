#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// How the simulated modem behaves. The defaults are a modem and a far end
// that complete a normal call.
struct ModemScript {
    // Echo every command line back (V1 with &E1).
    bool echo = true;
    // Say nothing at all, not even the echo.
    bool silent = false;
    // Answer lines for a command (the text after "AT"), matched by prefix
    // before the built-in answers; an empty list answers nothing.
    std::vector<std::pair<std::string, std::vector<std::string>>> answers;
    // +FCLASS=?
    std::vector<std::string> classAnswer = {"0,1,2", "OK"};
    // ATD...
    std::vector<std::string> dialAnswer = {"+FCON", "+FCSI: \"REMOTE 1\"", "+FDIS:1,5,0,2,0,0,0,7", "OK"};
    // Before CONNECT on +FDT: on the first one, or on every one.
    std::string fdcs = "+FDCS:1,5,0,2,0,0,0,0";
    bool fdcsEveryPage = false;
    // One per +FET, in order; the last one repeats.
    std::vector<std::string> pageResults = {"+FPTS:1"};
    // After +FET=2 and its page result.
    std::vector<std::string> hangupAnswer = {"+FHNG:0", "OK"};
    // The byte that starts the page data once DC2 came; 0 never starts it.
    std::uint8_t dataStart = 0x11;
    // Above zero: every answer line goes out in two halves this far apart.
    std::chrono::milliseconds splitPause{0};
    // At or above zero: after this many page bytes send XOFF, and XON
    // after xoffHold.
    long xoffAfterBytes = -1;
    std::chrono::milliseconds xoffHold{400};
};

} // namespace orv::test
