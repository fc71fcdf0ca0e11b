#include "core/fax/SerialPort.h"

#include "core/base/PollWait.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr cc_t kXon = 0x11;
constexpr cc_t kXoff = 0x13;

struct BaudRate {
    int rate;
    speed_t code;
};
constexpr BaudRate kBaudRates[] = {
    {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Pseudo-terminals and some USB adapters have no modem-control lines; their
// refusal is not a fault of the port.
bool raiseLine(int fd, int line)
{
    if (::ioctl(fd, TIOCMBIS, &line) == 0)
        return true;
    return errno == ENOTTY || errno == EINVAL;
}

} // namespace

SerialPort::~SerialPort() { close(); }

PortOpenResult SerialPort::open(const std::string& device, const PortSettings& settings)
{
    PortOpenResult result;
    if (isOpen())
        return result;
    // The lock comes first: a port another program dials on is not even
    // opened (opening may already raise DTR).
    if (m_lock.acquire(device) == PortLock::Result::Held) {
        result.inUse = true;
        result.holder = m_lock.holder();
        return result;
    }
    // O_NONBLOCK keeps open() from waiting for carrier on a real modem line.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Another process has it exclusively without a lock file.
        result.inUse = errno == EBUSY;
        m_lock.release();
        return result;
    }
    // Only a terminal is a port: command text must never land in a file
    // that a wrong device setting happens to name.
    if (!::isatty(fd)) {
        ::close(fd);
        m_lock.release();
        return result;
    }
    // From here on nobody else may open it (root excepted: the lock file
    // stops well-behaved programs run by root too).
    ::ioctl(fd, TIOCEXCL);
    m_fd = fd;
    m_begin = m_end = 0;
    m_writeTimeout = settings.writeTimeout;
    result.opened = true;

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        result.failedSteps.push_back(PortStep::GetState);

    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: the modem drops carrier between calls, which must not hang the
    // port up under us. HUPCL: closing drops DTR, which ends a call that an
    // abort left in the middle of a page.
    tio.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    const auto rate = std::find_if(std::begin(kBaudRates), std::end(kBaudRates),
                                   [&](const BaudRate& b) { return b.rate == settings.baudRate; });
    if (rate == std::end(kBaudRates) || ::cfsetispeed(&tio, rate->code) != 0 || ::cfsetospeed(&tio, rate->code) != 0)
        result.failedSteps.push_back(PortStep::BuildState);

    switch (settings.flowControl) {
    case fcCTS:
        tio.c_cflag |= CRTSCTS;
        break;
    case fcDSR:
        // termios has no DSR handshake; RTS/CTS is the nearest and what
        // modems wired for DSR/DTR usually also support.
        tio.c_cflag |= CRTSCTS;
        result.notes.push_back("# DSR flow control is not available on this system: RTS/CTS used instead");
        break;
    case fcXOFF:
        tio.c_iflag |= IXON;
        tio.c_cc[VSTART] = kXon;
        tio.c_cc[VSTOP] = kXoff;
        break;
    case fcNone:
    default:
        break;
    }
    // Reads never block in the driver (O_NONBLOCK): every wait is a poll()
    // with its own time-out and the abort event beside the port. VMIN 1
    // makes an empty queue EAGAIN, so a read of 0 bytes means a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        result.failedSteps.push_back(PortStep::SetState);

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        result.failedSteps.push_back(PortStep::Timeouts);

    if (!raiseLine(fd, TIOCM_DTR))
        result.failedSteps.push_back(PortStep::RaiseDtr);
    if (!raiseLine(fd, TIOCM_RTS))
        result.failedSteps.push_back(PortStep::RaiseRts);
    return result;
}

void SerialPort::close()
{
    if (m_fd < 0)
        return;
    // The exclusive flag lives on the terminal, not on our descriptor: left
    // set, it would lock the next open out while anyone else holds the tty.
    ::ioctl(m_fd, TIOCNXCL);
    // A modem holding data back (XOFF, CTS low) would make close() wait up
    // to half a minute for the queue to drain; what it refused is dropped.
    ::tcflush(m_fd, TCOFLUSH);
    ::close(m_fd);
    m_fd = -1;
    m_begin = m_end = 0;
    m_lock.release();
}

void SerialPort::hangUp()
{
    if (m_fd < 0)
        return;
    // HUPCL keeps DTR low after the close until the next open. Not every
    // port has the line (pseudo-terminals): then the close alone tells.
    int dtr = TIOCM_DTR;
    ::ioctl(m_fd, TIOCMBIC, &dtr);
    close();
}

ReadResult SerialPort::fill()
{
    const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
    if (n > 0) {
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
        return ReadResult::Byte;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return ReadResult::NoByte;
    // 0 is a hang-up of the line (or the far end of a pseudo-terminal gone).
    return ReadResult::Failed;
}

ReadResult SerialPort::read(std::uint8_t& byte, std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return ReadResult::Failed;
    if (m_begin == m_end) {
        ReadResult r = fill();
        if (r == ReadResult::NoByte && timeout.count() > 0) {
            pollfd p{m_fd, POLLIN, 0};
            if (pollFor(&p, 1, timeout) < 0)
                return ReadResult::Failed;
            r = fill();
        }
        if (r != ReadResult::Byte)
            return r;
    }
    byte = m_buffer[m_begin++];
    return ReadResult::Byte;
}

WriteResult SerialPort::writeWithin(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit)
{
    if (m_fd < 0)
        return WriteResult::Failed;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return WriteResult::Failed;
        // The modem holds us back (XOFF, CTS low) or the queue is full.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return WriteResult::Failed;
        pollfd p[2] = {{m_fd, POLLOUT, 0}, {m_abort.fd(), POLLIN, 0}};
        const int r = pollFor(p, 2, left);
        if (r < 0)
            return WriteResult::Failed;
        if (p[1].revents & POLLIN)
            return WriteResult::Aborted;
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return WriteResult::Failed;
    }
    return WriteResult::Written;
}

void SerialPort::purge()
{
    m_begin = m_end = 0;
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIOFLUSH);
}

std::size_t SerialPort::queuedOutput() const
{
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

std::optional<PortStep> SerialPort::setOutputXonXoff(bool on)
{
    termios tio{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0)
        return PortStep::GetState;
    if (on)
        tio.c_iflag |= IXON;
    else
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return PortStep::SetState;
    return std::nullopt;
}

WaitResult SerialPort::waitReadable(std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return waitAbort(timeout);
    if (m_begin != m_end)
        return WaitResult::Ready;
    pollfd p[2] = {{m_fd, POLLIN, 0}, {m_abort.fd(), POLLIN, 0}};
    const int r = pollFor(p, 2, timeout);
    if (r > 0 && (p[1].revents & POLLIN))
        return WaitResult::Aborted;
    // An error or hang-up on the port also ends the wait: the read that
    // follows reports it.
    if (r != 0)
        return WaitResult::Ready;
    return WaitResult::TimedOut;
}

WaitResult SerialPort::waitAbort(std::chrono::milliseconds timeout)
{
    return m_abort.wait(timeout) ? WaitResult::Aborted : WaitResult::TimedOut;
}

} // namespace orv
