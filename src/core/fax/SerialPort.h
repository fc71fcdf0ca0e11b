#pragma once

#include "core/base/StopEvent.h"
#include "core/fax/ByteChannel.h"
#include "core/fax/PortLock.h"

#include <array>
#include <filesystem>

namespace orv {

// A serial device (or a pseudo-terminal standing in for one) through
// termios: raw 8N1, the chosen flow control, DTR and RTS raised, opened
// exclusively: the UUCP lock file of the device in the lock folder (other
// programs that dial out honour it, and we honour theirs), and TIOCEXCL,
// which alone protects the port when the folder takes no lock file.
// Reads are buffered so a line costs one system call, not one per byte;
// purge() drops that buffer with the kernel's queues.
class SerialPort : public ByteChannel {
public:
    SerialPort() = default;
    explicit SerialPort(std::filesystem::path lockFolder) : m_lock(std::move(lockFolder)) {}
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    PortOpenResult open(const std::string& device, const PortSettings& settings) override;
    void close() override;
    void hangUp() override;
    bool isOpen() const override { return m_fd >= 0; }

    ReadResult read(std::uint8_t& byte, std::chrono::milliseconds timeout) override;
    WriteResult write(std::span<const std::uint8_t> bytes) override { return writeWithin(bytes, m_writeTimeout); }
    WriteResult writeWithin(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) override;
    void purge() override;
    // The driver's queue and the UART's.
    std::size_t queuedOutput() const override;
    std::optional<PortStep> setOutputXonXoff(bool on) override;

    WaitResult waitReadable(std::chrono::milliseconds timeout) override;
    WaitResult waitAbort(std::chrono::milliseconds timeout) override;
    void abortWait() noexcept override { m_abort.signal(); }
    void clearAbort() noexcept override { m_abort.clear(); }

private:
    // Moves what the kernel holds into the buffer without waiting.
    ReadResult fill();

    int m_fd = -1;
    PortLock m_lock;
    std::chrono::milliseconds m_writeTimeout{10000};
    StopEvent m_abort;
    std::array<std::uint8_t, 512> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace orv
