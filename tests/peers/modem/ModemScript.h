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
    // Echo of command lines in the stored profile (ATZ returns to it; ATE0
    // and ATE1 change it).
    bool echo = true;
    // Word result codes ("OK", V1) or numeric ones ("0", V0), and result
    // codes sent (Q0) or not (Q1), in the stored profile likewise.
    bool verbose = true;
    bool quiet = false;
    // Say nothing at all, not even the echo.
    bool silent = false;
    // Not empty: after the echo of a command beginning with this (the text
    // after "AT"), bytes without a carriage return stream out as fast as the
    // line takes them, as from a wrong device, until the port is closed.
    std::string streamAfter;
    // Answer lines for a command (the text after "AT"), matched by prefix
    // before the built-in answers; an empty list answers nothing.
    std::vector<std::pair<std::string, std::vector<std::string>>> answers;
    // +FCLASS=?
    std::vector<std::string> classAnswer = {"0,1,2", "OK"};
    // ATD... once +FCLASS=2 is set. With "+FCON" and no "+FHNG:" the call is
    // up; an empty list leaves the modem dialling until a character comes.
    std::vector<std::string> dialAnswer = {"+FCON", "+FCSI: \"REMOTE 1\"", "+FDIS:1,5,0,2,0,0,0,7", "OK"};
    // Before CONNECT on +FDT: on the first one of a call, or on every one.
    // It also sets the minimum line time the page data is checked against.
    std::string fdcs = "+FDCS:1,5,0,2,0,0,0,0";
    bool fdcsEveryPage = false;
    // Not empty: the first +FDT of a call fails in phase B with these lines
    // (e.g. "+FHNG:27", "OK") and the call is over.
    std::vector<std::string> fdtFailure;
    // One per +FET, in order; the last one repeats. An even result (page
    // bad) keeps the call for the page to be sent again.
    std::vector<std::string> pageResults = {"+FPTS:1"};
    // After +FET=2 and a good page result: the end of the call.
    std::vector<std::string> hangupAnswer = {"+FHNG:0", "OK"};
    // AT+FK during a call.
    std::vector<std::string> sessionEndAnswer = {"+FHNG:2", "OK"};
    // The byte sent right after CONNECT that lets the page data start; 0
    // never sends it.
    std::uint8_t dataStart = 0x11;
    // Above zero: every answer line goes out in two halves this far apart.
    std::chrono::milliseconds splitPause{0};
    // At or above zero: after this many page bytes send XOFF, and XON
    // after xoffHold.
    long xoffAfterBytes = -1;
    std::chrono::milliseconds xoffHold{400};
    // How long the modem takes to answer DLE ETX: the page data it still
    // holds goes out on the line first.
    std::chrono::milliseconds pageEndDelay{0};
};

} // namespace orv::test
