// orvctl dialup: the system's phone book and its dial-up connections, with
// the dial-up component the dialog uses.
#include "Command.h"

#include "core/dialup/TRas.h"

#include <chrono>
#include <ostream>

namespace orv::tools {

namespace {

using namespace std::chrono_literals;

// NetworkManager gives up on an activation by itself well before this.
constexpr auto kDialLimit = 5min;

int usage(std::ostream& err)
{
    err << "usage: orvctl dialup list | status NAME | dial NAME | hangup NAME\n";
    return 2;
}

// Prints each event as the dialog's log would, and waits for the end of
// the operation under way.
class Session {
public:
    explicit Session(std::ostream& out) : m_out(out)
    {
        m_ras.onEvent = [this](TRas&, std::uint16_t, const std::string& status) { print(status); };
        m_ras.onError = [this](TRas&, int code, const std::string& text) {
            m_failed = true;
            print("Error: " + std::to_string(code) + " " + text);
        };
    }

    TRas& ras() { return m_ras; }
    void print(const std::string& line) { m_out << line << std::endl; }

    // False when it failed or did not end in time.
    bool waitUntilReady(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // A raised stop event ends every wait at once: stop waiting then.
        while (m_ras.isBusy() && !m_ras.stopEvent().isSet()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            if (left <= 0ms) {
                print("Error: " + std::to_string(kRasRequestTimeout) + " " + dialUpErrorText(kRasRequestTimeout));
                return false;
            }
            m_ras.processEvents(left);
        }
        return !m_failed && !m_ras.isBusy();
    }

private:
    std::ostream& m_out;
    TRas m_ras;
    bool m_failed = false;
};

int notInPhoneBook(Session& s, const std::string& name)
{
    s.print("Error: " + std::to_string(kRasEntryNotFound) + " " + dialUpErrorText(kRasEntryNotFound) + " (" + name +
            ")");
    return 1;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return usage(err);
    const std::string& what = args[0];
    if (what == "list") {
        if (args.size() != 1)
            return usage(err);
        Session s(out);
        for (const std::string& name : s.ras().listEntries())
            s.print(name);
        return 0;
    }
    if (args.size() != 2 || (what != "status" && what != "dial" && what != "hangup"))
        return usage(err);
    const std::string& name = args[1];
    Session s(out);
    TRas& ras = s.ras();

    if (what == "status") {
        if (ras.indexOfEntry(name) < 0)
            return notInPhoneBook(s, name);
        const bool connected = ras.isConnected(name);
        s.print(name + (connected ? ": connected"
                                  : ras.indexOfConnection(name) >= 0 ? ": connecting or disconnecting"
                                                                     : ": not connected"));
        return connected ? 0 : 1;
    }
    if (what == "dial") {
        if (ras.indexOfEntry(name) < 0)
            return notInPhoneBook(s, name);
        if (ras.isConnected(name)) {
            s.print("Connection already activated: " + name);
            return 0;
        }
        if (ras.indexOfConnection(name) >= 0) {
            s.print("Error: " + name + " is being connected or disconnected elsewhere");
            return 1;
        }
        s.print("Connection request: " + name);
        ras.dial(name);
        return s.waitUntilReady(kDialLimit) && ras.isConnected(name) ? 0 : 1;
    }
    // hangup
    if (ras.indexOfConnection(name) < 0) {
        s.print("Not connected: " + name);
        return 0;
    }
    ras.hangUp(name);
    return s.waitUntilReady(TRas::kHangUpLimit) ? 0 : 1;
}

} // namespace

const Command kDialUpCommand{"dialup", "list | status NAME | dial NAME | hangup NAME",
                             "the system's dial-up entries: list them, show one's state, dial it, hang it up", run};

} // namespace orv::tools
