#pragma once

#include "core/fax/FaxTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv {

// The configuration steps of opening a port, in their order. A step that
// fails is reported by the component with its own message and the opening
// goes on.
enum class PortStep { Buffers, GetState, BuildState, SetState, Timeouts, RaiseDtr, RaiseRts };

struct PortSettings {
    int baudRate = 19200;
    TFlowControl flowControl = fcXOFF;
    // How long a write may wait while the modem holds the data back.
    std::chrono::milliseconds writeTimeout{10000};
};

struct PortOpenResult {
    bool opened = false;
    std::vector<PortStep> failedSteps;
    // Remarks for the trace, e.g. a setting this system cannot honour.
    std::vector<std::string> notes;
    // Not opened because another program has the port; holder is its
    // process when its lock file names it, 0 otherwise.
    bool inUse = false;
    long holder = 0;
};

enum class ReadResult { Byte, NoByte, Failed };
enum class WriteResult { Written, Failed, Aborted };
enum class WaitResult { Ready, TimedOut, Aborted };

// The owner of the serial port: everything above it reaches the modem
// through these calls only. Every call but abortWait() belongs to the thread
// that runs the component's current operation.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;

    virtual PortOpenResult open(const std::string& device, const PortSettings& settings) = 0;
    virtual void close() = 0;
    // Drops DTR, which makes a modem hang up whatever it is doing, and
    // closes at once, dropping what the modem has not taken yet.
    virtual void hangUp() = 0;
    virtual bool isOpen() const = 0;

    // One byte, waiting at most the time-out for it.
    virtual ReadResult read(std::uint8_t& byte, std::chrono::milliseconds timeout) = 0;
    // All bytes, or failure when the port refuses them or holds them back
    // longer than the write time-out; Aborted when abortWait() ended it.
    virtual WriteResult write(std::span<const std::uint8_t> bytes) = 0;
    // The same with a limit of its own instead of the write time-out.
    virtual WriteResult writeWithin(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) = 0;
    // Drops whatever is queued in either direction.
    virtual void purge() = 0;
    // Bytes written and not sent yet; none for a channel without a queue
    // of its own.
    virtual std::size_t queuedOutput() const { return 0; }
    // Output XON/XOFF flow control on or off; the step that failed otherwise.
    virtual std::optional<PortStep> setOutputXonXoff(bool on) = 0;

    // Blocks until a byte can be read, abortWait() is called, or the
    // time-out passes. On a closed port only the abort or the time-out ends it.
    virtual WaitResult waitReadable(std::chrono::milliseconds timeout) = 0;
    // A pause that only abortWait() cuts short.
    virtual WaitResult waitAbort(std::chrono::milliseconds timeout) = 0;

    // Any thread: ends the current wait and every later one until clearAbort().
    virtual void abortWait() noexcept = 0;
    virtual void clearAbort() noexcept = 0;
};

} // namespace orv
