#pragma once

#include "core/fax/ByteChannel.h"
#include "core/base/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace orv {

// The modem's command dialogue over a byte channel: lines in, commands out
// with their echo checked, waits for responses. It never touches the port's
// descriptor and counts every pause and time-out on the injected clock.
class AtCommandLayer {
public:
    // What the layer needs from its owner.
    class Host {
    public:
        virtual ~Host() = default;
        // The owner's error routine: may throw, or return and let the
        // operation go on with what it has.
        virtual void reportError(const std::string& message) = 0;
        // The host's turn between polls; true when the wait must end
        // because the operation was aborted.
        virtual bool yieldAborted() = 0;
        // Whether pauses should be skipped because of an abort.
        virtual bool abortSeen() const = 0;
        virtual void transmitting(std::string& text) = 0;
        virtual void received(std::string& text) = 0;
        // A "+FHNG:" line came with this cause: the modem's call is over.
        // Runs before a cause other than 0 is reported.
        virtual void hangupSeen(int cause) = 0;
    };

    static constexpr std::uint32_t kEchoPauseMs = 200;
    static constexpr int kEchoReads = 10;
    static constexpr int kResponseCount = 240;
    static constexpr std::uint32_t kResponsePauseMs = 250;
    // A byte arrives within this or the line (or the read) is over.
    static constexpr std::chrono::milliseconds kByteTimeout{1};
    // How long a line cut in the middle may wait for its rest.
    static constexpr std::chrono::milliseconds kLineRestTimeout{250};
    // Other responses a wait for one text accepts before giving up.
    static constexpr int kMaxOtherResponses = 240;
    // The longest response line: a device that streams bytes without a
    // carriage return is not a modem talking.
    static constexpr std::size_t kMaxLineBytes = 4096;

    AtCommandLayer(ByteChannel& port, Clock& clock, Host& host) : m_port(port), m_clock(clock), m_host(host) {}

    // Writes text after the transmit event (which may change it).
    void rawWrite(std::string text);
    // Page data: bytes go out unaltered, without the event. Anything but
    // Written leaves the data cut somewhere inside a line.
    WriteResult writeData(std::span<const std::uint8_t> bytes);
    void purge() { m_port.purge(); }

    // One response line: up to and with its carriage return, line feeds
    // dropped, or whatever arrived before the modem fell silent, at most
    // kMaxLineBytes read (reported as garbage). A line an abort cuts short
    // goes to the receive event only and gives nothing; any other runs the
    // receive event and the hang-up check.
    std::string readLine();
    // "AT" + command, then its echo within about 2.2 s.
    void sendCommand(const std::string& command);
    // The printable text of the first non-empty line within count polls
    // pauseMs apart; empty on silence (reported) or abort.
    std::string waitResponse(int count = kResponseCount, std::uint32_t pauseMs = kResponsePauseMs);
    // Responses until one contains text (or orText, when given); the last
    // one, or empty.
    std::string waitForText(const std::string& text, const std::string& orText = {});

    // A pause that only an abort cuts short.
    void pause(std::uint32_t ms);
    // Up to ms for data from the modem; true when some arrived or an abort came.
    bool waitData(std::uint32_t ms);
    // One byte within the byte time-out.
    ReadResult readByte(std::uint8_t& byte) { return m_port.read(byte, kByteTimeout); }

    // The dialogue that ends a call after an abort: every step bounded,
    // nothing reported as an error (the abort said it all), hang-up lines
    // only noted.
    // Text (after the transmit event) within limit; false when the port
    // held it back or failed.
    bool writeWithin(std::string text, std::chrono::milliseconds limit);
    // Lines until accept takes one, at most ms on the clock; false on
    // silence, a failed port, garbage or a new abort request. Also for an
    // answer whose echo cannot be counted on.
    bool awaitLine(const std::function<bool(const std::string&)>& accept, std::uint32_t ms);

private:
    // readLine, reporting errors or not; failed tells a read that failed or
    // a line too long to be an answer.
    std::string readLine(bool report, bool* failed);
    void checkHangup(const std::string& line, bool report);

    ByteChannel& m_port;
    Clock& m_clock;
    Host& m_host;
};

} // namespace orv
