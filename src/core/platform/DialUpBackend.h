#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// A phone-book entry: a saved connection that the user brings up on demand.
struct DialUpEntry {
    std::string name; // what the user sees and the settings store
    std::string id;   // the system's own key for the entry (editing)
    bool autoConnect = false;
    int autoConnectPriority = 0;

    bool operator==(const DialUpEntry&) const = default;
};

// An active connection of a phone-book entry.
struct DialUpConnection {
    std::string name;
    bool connected = false; // fully up, not only on its way up or down

    bool operator==(const DialUpConnection&) const = default;
};

// How the start of an entry editor went.
enum class EditorStart { Started, NoEditor, Failed };

// The system's dial-up service: its phone book, its active connections,
// dialling and hanging up. Queries answer from what the service last
// reported, so they never block, and may be asked from any thread; reports
// come from the backend's own thread.
class DialUpBackend {
public:
    // Reports, each from the backend's thread, in the order the service sent
    // them. Only the dial started by dial() is reported step by step.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A progress state of the dial (the remote-access state codes:
        // 0..21, 0x1000.., 0x2000 connected, 0x2001 disconnected). After
        // "connected" the connection is still followed until it ends.
        virtual void dialState(std::uint16_t state) = 0;
        // The dial ended without a connection: a remote-access error code
        // and its text.
        virtual void dialFailed(int code, const std::string& text) = 0;
        // The deactivation asked by hangUp() was refused.
        virtual void hangUpFailed(int code, const std::string& text) = 0;
        // An entry was added, changed or removed (or the service came or went).
        virtual void entriesChanged() = 0;
        // An active connection came, changed state or went.
        virtual void connectionsChanged() = 0;
    };

    virtual ~DialUpBackend() = default;

    // Set once before any other call; the backend calls it until destroyed.
    virtual void setListener(Listener* listener) = 0;

    // The entries, sorted by name as the entry list shows them, each name once.
    virtual std::vector<DialUpEntry> entries() const = 0;
    // The active connections of the entries.
    virtual std::vector<DialUpConnection> connections() const = 0;
    // The entry the system brings up by itself when it is needed (the
    // on-demand connection set to connect automatically), else empty.
    virtual std::string defaultDialUpEntry() const = 0;

    // Starts bringing the entry up; the outcome comes through the listener.
    virtual void dial(const std::string& name) = 0;
    // Asks for the entry's active connection to go down and returns at once;
    // the connection leaves connections() when it is down. A dial that is
    // followed is no longer reported once its hang-up is asked for.
    virtual void hangUp(const std::string& name) = 0;

    // The desktop's connection editor, on its own (returns at once).
    virtual EditorStart editEntry(const std::string& name) = 0;
    virtual EditorStart createEntry() = 0;
};

// The system's own backend (NetworkManager on Linux). Never blocks for long:
// without the service the phone book is simply empty.
std::unique_ptr<DialUpBackend> createSystemDialUpBackend();

// The on-demand entry the system brings up by itself, else empty (a
// short-lived look at the system's backend).
std::string systemDefaultDialUpEntry();

// Sorts entry names as the entry list shows them: letters without regard
// to case, then exact order between names that differ only by case.
bool dialUpNameLess(const std::string& a, const std::string& b);

// Remote-access error codes that a backend or the dial-up component reports.
enum DialUpError : int {
    kRasDeviceDoesNotExist = 608,
    kRasEntryNotFound = 623,
    kRasPortNotConnected = 606,
    kRasDisconnection = 628,
    kRasRemoteDisconnection = 629,
    kRasHardwareDisconnection = 630,
    kRasUserDisconnection = 631,
    kRasPortNotAvailable = 633,
    kRasUnknown = 635,
    kRasRequestTimeout = 638,
    kRasNoDialInPermission = 649,
    kRasFromDevice = 651,
    kRasDeviceNotReady = 666,
    kRasLineBusy = 676,
    kRasNoAnswer = 678,
    kRasNoCarrier = 679,
    kRasNoDialTone = 680,
    kRasAuthenticationFailure = 691,
    kRasPortOrDevice = 692,
};

// The classic English text of a remote-access error code; "RAS: Erreur
// inconnue" for 635.
std::string dialUpErrorText(int code);

// Code 635 with the service's own reason: "RAS: Erreur inconnue: " + reason.
std::string dialUpUnknownErrorText(const std::string& reason);

} // namespace orv
