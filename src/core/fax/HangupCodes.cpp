/*
 * Turns a Class 2 hang-up cause number into its fixed English description. It does this with a
 * linear search through a constant table of code and text pairs. The codes in the table are sparse
 * (0–3, 10–11, 20–28 and so on), so they cannot be used as array indexes. A code in a gap or out
 * of range gives nothing, and a known code gives its own copy of the table's text.
 */
#include "core/fax/HangupCodes.h"

#include <algorithm>
#include <iterator>

namespace orv {

namespace {

// text points at a string literal with static storage, so the table can be constexpr and needs no
// allocation or lifetime management.
struct Hangup {
    int code;
    const char* text;
};

// Class 2 hang-up causes, as the modem reports them in decimal.
constexpr Hangup kHangups[] = {
    {0, "Normal and proper end of connection"},
    {1, "Ring Detect without successful handshake"},
    {2, "Call aborted, from +FK or AN"},
    {3, "No Loop Current"},
    {10, "Unspecified Phase A error"},
    {11, "No Answer (T.30 T1 timeout)"},
    {20, "Unspecified Transmit Phase B error"},
    {21, "Remote cannot receive or send"},
    {22, "COMREC error in transmit Phase B"},
    {23, "COMREC invalid command received"},
    {24, "RSPEC error"},
    {25, "DCS sent three times without response"},
    {26, "DIS/DTC received 3 times; DCS not recognized"},
    {27, "Failure to train at 2400 bps or +FMINSP value"},
    {28, "RSPREC invalid response received"},
    {40, "Unspecified Transmit Phase C error"},
    {43, "DTE to DCE data underflow"},
    {50, "Unspecified Transmit Phase D error"},
    {51, "RSPREC error"},
    {52, "No response to MPS repeated 3 times"},
    {53, "Invalid response to MPS"},
    {54, "No response to EOP repeated 3 times"},
    {55, "Invalid response to EOP"},
    {56, "No response to EOM repeated 3 times"},
    {57, "Invalid response to EOM"},
    {58, "Unable to continue after PIN or PIP"},
    {70, "Unspecified Receive Phase B error"},
    {71, "RSPREC error"},
    {72, "COMREC error"},
    {73, "T.30 T2 timeout, expected page not received"},
    {74, "T.30 T1 timeout after EOM received"},
    {90, "Unspecified Receive Phase C error"},
    {91, "Missing EOL after 5 seconds"},
    {92, "Unused code"},
    {93, "DCE to DTE buffer overflow"},
    {94, "Bad CRC or frame (ECM or BFT modes)"},
    {100, "Unspecified Receive Phase D errors"},
    {101, "RSPREC invalid response received"},
    {102, "COMREC invalid response received"},
    {103, "Unable to continue after PIN or PIP"},
};

} // namespace

std::optional<std::string> hangupText(int code)
{
    // Each code appears once in the table, so the first match is the only one. For example, 43
    // finds "DTE to DCE data underflow", while 42 falls in a gap and reaches the end.
    const auto it = std::find_if(std::begin(kHangups), std::end(kHangups), [&](const Hangup& h) { return h.code == code; });
    if (it == std::end(kHangups))
        return std::nullopt;
    // Copies the literal, so the caller's string does not depend on the table.
    return std::string(it->text);
}

} // namespace orv
