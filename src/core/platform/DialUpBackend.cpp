/*
 * Holds the dial-up helpers that need no backend of their own. They are the case-folding order for
 * entry names, the lookup from remote-access codes to their texts, and a one-shot query of the
 * system backend for its automatic entry.
 */
#include "DialUpBackend.h"

#include <algorithm>
#include <cctype>

namespace orv {

namespace {

// The texts the remote-access service gives for the codes we report.
struct ErrorText {
    int code;
    const char* text;
};

// dialUpErrorText searches this table linearly. A code absent from it gets a generic numbered text
// instead.
constexpr ErrorText kErrorTexts[] = {
    {kRasPortNotConnected, "The port is not connected."},
    {kRasDeviceDoesNotExist, "The device does not exist."},
    {kRasEntryNotFound, "Cannot find the phone book entry."},
    {kRasDisconnection, "The port was disconnected."},
    {kRasRemoteDisconnection, "The port was disconnected by the remote machine."},
    {kRasHardwareDisconnection, "The port was disconnected due to hardware failure."},
    {kRasUserDisconnection, "The port was disconnected by the user."},
    {kRasPortNotAvailable, "The port is already in use or is not configured for Remote Access dial out."},
    {kRasUnknown, "RAS: Erreur inconnue"},
    {kRasRequestTimeout, "The request has timed out."},
    {kRasNoDialInPermission, "The account does not have Remote Access permission."},
    {kRasFromDevice, "The modem (or other connecting device) has reported an error."},
    {kRasDeviceNotReady, "The modem (or other connecting device) is not functioning."},
    {kRasLineBusy, "The line is busy."},
    {kRasNoAnswer, "There is no answer."},
    {kRasNoCarrier, "Cannot detect carrier."},
    {kRasNoDialTone, "There is no dialtone."},
    {kRasAuthenticationFailure, "Access denied because username and/or password is invalid on the domain."},
    {kRasPortOrDevice, "Hardware failure in port or attached device."},
};

} // namespace

bool dialUpNameLess(const std::string& a, const std::string& b)
{
    // Each byte is folded with std::tolower, so case is ignored only for the letters the current C
    // locale knows.
    const auto fold = [](unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); };
    const bool less = std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y)); });
    const bool greater = std::lexicographical_compare(
        b.begin(), b.end(), a.begin(), a.end(),
        [&](char x, char y) { return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y)); });
    // Both folded comparisons are false only when the names are equal without regard to case.
    // Plain byte order then decides, so "Abc" sorts before "abc", and two identical names compare
    // as not less.
    if (less || greater)
        return less;
    return a < b;
}

std::string dialUpErrorText(int code)
{
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code)
            return e.text;
    // Example: code 700, absent from the table, gives "Remote Access error 700".
    return "Remote Access error " + std::to_string(code);
}

std::string dialUpUnknownErrorText(const std::string& reason)
{
    std::string text = dialUpErrorText(kRasUnknown);
    // An empty reason leaves the plain text of code 635.
    if (!reason.empty())
        text += ": " + reason;
    return text;
}

std::string systemDefaultDialUpEntry()
{
    const auto backend = createSystemDialUpBackend();
    // The backend lives only for this call; when none is made, the answer is empty.
    return backend ? backend->defaultDialUpEntry() : std::string();
}

} // namespace orv
