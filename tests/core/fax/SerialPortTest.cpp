/*
 * Exercises SerialPort and PortLock against a pseudo-terminal from ModemSimulator. Covered are the
 * terminal modes set on open for each flow control, and the exclusive flag and UUCP lock file held
 * while open and dropped on close. Also tested are reads, purge, abortable waits, and writes held
 * back by XOFF. The lock tests cover names resolved through symbolic links, refusal while a live
 * process holds the lock, and takeover of stale or unreadable locks. TFax reports a busy port
 * without sending the modem anything.
 */
#include "FaxTestSupport.h"

#include "core/fax/PortLock.h"
#include "core/fax/SerialPort.h"
#include "PeerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <stdlib.h>
#include <thread>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Default settings with only the flow control changed.
PortSettings settingsWith(TFlowControl flow)
{
    PortSettings s;
    s.flowControl = flow;
    return s;
}

class SerialPortFlow : public testing::TestWithParam<TFlowControl> {};

TEST_P(SerialPortFlow, TerminalGetsRaw19200EightNOneAndTheFlowControl)
{
    const TFlowControl flow = GetParam();
    ModemSimulator modem;
    SerialPort port;
    const PortOpenResult r = port.open(modem.devicePath(), settingsWith(flow));
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.failedSteps.empty());
    // Only DSR flow control adds a note, since it is replaced by RTS/CTS.
    EXPECT_EQ(r.notes.size(), flow == fcDSR ? 1u : 0u);

    // Reads back the termios the simulator's terminal ended up with.
    termios tio{};
    ASSERT_TRUE(modem.terminalSettings(tio));
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB));
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    // Raw mode has no line editing, echo, signals, output processing or CR/NL translation, so fax
    // data passes byte for byte.
    EXPECT_FALSE(tio.c_iflag & (ICRNL | INLCR | IXOFF));
    // CTS and DSR both map to CRTSCTS. Only XOFF turns on IXON, with 0x11 and 0x13 as start and
    // stop characters.
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, flow == fcCTS || flow == fcDSR);
    EXPECT_EQ((tio.c_iflag & IXON) != 0, flow == fcXOFF);
    if (flow == fcXOFF) {
        EXPECT_EQ(tio.c_cc[VSTART], 0x11);
        EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
    }
}

INSTANTIATE_TEST_SUITE_P(Flow, SerialPortFlow, testing::Values(fcNone, fcCTS, fcDSR, fcXOFF));

// The terminal's exclusive flag, seen through a second descriptor: root
// may open it anyway and read the flag, anyone else is refused.
std::optional<bool> exclusiveFlag(const std::string& device)
{
    // O_NONBLOCK keeps the open from waiting, and O_NOCTTY keeps the terminal from becoming the
    // test's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY means the exclusive flag refused the open, which itself shows the flag is set; any
    // other failure leaves the answer unknown.
    if (fd < 0)
        return errno == EBUSY ? std::optional<bool>(true) : std::nullopt;
    int exclusive = 0;
    // Where the open succeeds, TIOCGEXCL reports the flag directly.
    const bool read = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return read ? std::optional<bool>(exclusive != 0) : std::nullopt;
}

TEST(SerialPort, ExclusiveWhileOpenAndReleasedOnClose)
{
    ModemSimulator modem;
    TempDir locks;
    // Locks go into a temporary folder, so the test needs no system lock directory.
    SerialPort port(locks.path());
    ASSERT_TRUE(port.open(modem.devicePath(), {}).opened);
    EXPECT_EQ(exclusiveFlag(modem.devicePath()), true);
    port.close();
    // Closing clears the flag on the terminal, not just the descriptor.
    EXPECT_EQ(exclusiveFlag(modem.devicePath()), false);
    // Opens again: nothing of the first session sticks to the terminal.
    EXPECT_TRUE(port.open(modem.devicePath(), {}).opened);
}

TEST(SerialPort, OnlyTerminalsOpen)
{
    TempDir dir;
    dir.write("notes.txt", "keep me");
    SerialPort port;
    EXPECT_FALSE(port.open(dir.file("notes.txt").string(), {}).opened);
    EXPECT_FALSE(port.open(dir.file("missing").string(), {}).opened);
    // A character device that is not a terminal is refused too, and the refused text file is left
    // unchanged.
    EXPECT_FALSE(port.open("/dev/null", {}).opened);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(dir.read("notes.txt"), "keep me");
}

TEST(SerialPort, ReadsPurgesAndFailsWhenClosed)
{
    ModemSimulator modem;
    SerialPort port;
    ASSERT_TRUE(port.open(modem.devicePath(), {}).opened);
    modem.send("ab");
    ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
    std::uint8_t b = 0;
    ASSERT_EQ(port.read(b, 100ms), ReadResult::Byte);
    EXPECT_EQ(b, 'a');
    // Gives the second byte time to arrive, so purge has input to discard.
    std::this_thread::sleep_for(20ms);
    port.purge();
    // purge has dropped the buffered 'b'.
    EXPECT_EQ(port.read(b, 1ms), ReadResult::NoByte);

    const std::uint8_t data[] = {'A', 'T', '\r'};
    EXPECT_EQ(port.write(data), WriteResult::Written);
    ASSERT_TRUE(modem.waitForCommand("AT", 2s));

    port.close();
    // After close, reads and writes fail instead of blocking or reporting no data.
    EXPECT_EQ(port.read(b, 1ms), ReadResult::Failed);
    EXPECT_EQ(port.write(data), WriteResult::Failed);
}

// CPU time of the calling thread in milliseconds, used to tell a sleeping wait from a busy loop.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(SerialPort, WaitsBlockAndEndAtOnceOnAbort)
{
    ModemSimulator modem;
    SerialPort port;
    ASSERT_TRUE(port.open(modem.devicePath(), {}).opened);

    const double cpu = threadCpuMs();
    EXPECT_EQ(port.waitReadable(300ms), WaitResult::TimedOut);
    // A 300 ms wait may use under 30 ms of CPU.
    EXPECT_LT(threadCpuMs() - cpu, 30.0) << "a wait must sleep in poll(), not spin";

    std::thread aborter([&] {
        std::this_thread::sleep_for(50ms);
        port.abortWait();
    });
    const auto start = std::chrono::steady_clock::now();
    // An abort from another thread ends a 20 s wait well before its time.
    EXPECT_EQ(port.waitReadable(20s), WaitResult::Aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    aborter.join();
    // Raised until cleared: every wait in between ends too.
    EXPECT_EQ(port.waitAbort(10s), WaitResult::Aborted);
    port.clearAbort();
    EXPECT_EQ(port.waitAbort(10ms), WaitResult::TimedOut);
}

TEST(SerialPort, XoffHoldsWritesUntilXonOrTheWriteTimeout)
{
    ModemSimulator modem;
    SerialPort port;
    PortSettings s;
    s.flowControl = fcXOFF;
    s.writeTimeout = 300ms;
    ASSERT_TRUE(port.open(modem.devicePath(), s).opened);
    const std::vector<std::uint8_t> data(64, 'x');

    // The modem sends XOFF, and the sleep lets the port see it before the write starts.
    modem.send("\x13");
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    // With output held, the write gives up after the 300 ms write timeout.
    EXPECT_EQ(port.write(data), WriteResult::Failed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    // Held until XON: the other end of the line sees none of the data
    // before it and all of it after.
    port.close();
    // A fresh pseudo-terminal whose master the test owns, so it reads exactly what the port sends.
    const int line = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::grantpt(line), 0);
    ASSERT_EQ(::unlockpt(line), 0);
    char name[128] = {};
    ASSERT_EQ(::ptsname_r(line, name, sizeof name), 0);
    PortSettings patient = s;
    // A 5 s timeout keeps the write waiting well past the 300 ms the test watches.
    patient.writeTimeout = 5s;
    ASSERT_TRUE(port.open(name, patient).opened);
    // Whatever the other end receives within the time, up to `want` bytes.
    const auto receive = [&](std::size_t want, std::chrono::milliseconds within) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + within;
        // Stops at the deadline, on a poll timeout or error, or when a read returns nothing.
        while (got.size() < want) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{line, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(line, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    };
    // XOFF from the line side has time to reach the port before the writer thread starts.
    ASSERT_EQ(::write(line, "\x13", 1), 1);
    std::this_thread::sleep_for(30ms);
    std::atomic<bool> written{false};
    WriteResult result = WriteResult::Failed;
    std::thread writer([&] {
        result = port.write(data);
        written = true;
    });
    // For 300 ms nothing may arrive, and the write must still be pending.
    EXPECT_EQ(receive(1, 300ms), "") << "data went out after XOFF";
    EXPECT_FALSE(written) << "the write did not wait for XON";
    // XON releases the held data: the write completes and all 64 bytes arrive in order.
    EXPECT_EQ(::write(line, "\x11", 1), 1);
    writer.join();
    EXPECT_EQ(result, WriteResult::Written);
    EXPECT_EQ(receive(data.size(), 5s), std::string(data.begin(), data.end()));
    port.close();
    ::close(line);
}

// --- the UUCP lock file ----------------------------------------------------------

class PortLockTest : public testing::Test {
protected:
    // Full path of the lock the port creates for the simulator's device.
    std::filesystem::path lockFile() const { return locks.path() / PortLock::lockName(modem.devicePath()); }
    // What a lock of the convention holds: ten characters and a line feed.
    static std::string lockText(long pid)
    {
        char text[32];
        // The PID is right-aligned in ten characters plus a newline, 11 bytes in all; PID 1234
        // gives six spaces, 1234 and LF.
        std::snprintf(text, sizeof text, "%10ld\n", pid);
        return text;
    }

    ModemSimulator modem;
    TempDir locks;
};

TEST_F(PortLockTest, NameComesFromTheDeviceItselfAfterItsLinks)
{
    // The name uses the resolved device, so /dev/pts/N becomes LCK..pts_N.
    const std::string pts = "LCK..pts_" + modem.devicePath().substr(std::string("/dev/pts/").size());
    // A symbolic link to the device must map to the same lock name.
    std::filesystem::create_symlink(modem.devicePath(), locks.file("usb-Fax_Modem_1234-if00"));
    EXPECT_EQ(PortLock::lockName(modem.devicePath()), pts);
    EXPECT_EQ(PortLock::lockName(locks.file("usb-Fax_Modem_1234-if00").string()), pts);
    EXPECT_EQ(PortLock::lockName("/dev/ttyUSB7"), "LCK..ttyUSB7");
    EXPECT_EQ(PortLock::lockName("/dev/ttyS0"), "LCK..ttyS0");
}

TEST_F(PortLockTest, LockFileHoldsOurPidWhileThePortIsOpen)
{
    SerialPort port(locks.path());
    ASSERT_TRUE(port.open(modem.devicePath(), {}).opened);
    EXPECT_EQ(readFile(lockFile()), lockText(::getpid()));
    // Exactly 11 bytes: the fixed-width text and nothing more.
    EXPECT_EQ(readFile(lockFile()).size(), 11u);
    // Written aside and linked into place: nothing else is left behind.
    EXPECT_EQ(namesIn(locks.path()), std::vector<std::string>{lockFile().filename().string()});
    port.close();
    // Closing removes the lock.
    EXPECT_TRUE(namesIn(locks.path()).empty());

    // Opened through a link, the same port has the same lock.
    TempDir links;
    std::filesystem::create_symlink(modem.devicePath(), links.file("modem"));
    ASSERT_TRUE(port.open(links.file("modem").string(), {}).opened);
    EXPECT_EQ(readFile(lockFile()), lockText(::getpid()));
}

TEST_F(PortLockTest, PortAnotherProcessHoldsIsRefusedNamingIt)
{
    SerialPort first(locks.path());
    SerialPort second(locks.path());
    ASSERT_TRUE(first.open(modem.devicePath(), {}).opened);
    PortOpenResult r = second.open(modem.devicePath(), {});
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(r.inUse);
    // A lock held by a port of this same process still counts as in use, and holder names this
    // process.
    EXPECT_EQ(r.holder, ::getpid());
    EXPECT_FALSE(second.isOpen());
    first.close();

    // Another program's lock, its process alive: left alone.
    PeerProcess other({{"sleep", "30"}});
    ASSERT_TRUE(other.started());
    // A lock naming a live process blocks the open and is left as written.
    writeFile(lockFile(), lockText(other.pid()));
    r = second.open(modem.devicePath(), {});
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.holder, other.pid());
    EXPECT_EQ(readFile(lockFile()), lockText(other.pid()));

    // The component says who has the port, and never writes to it.
    TFax fax(std::make_unique<SerialPort>(locks.path()), std::make_unique<FastClock>(10));
    fax.setDeviceName(modem.devicePath());
    FaxEvents events;
    events.attach(fax, true);
    EXPECT_FALSE(fax.beginSend());
    EXPECT_EQ(events.errorList(), std::vector<std::string>{"Unable to open " + modem.devicePath() +
                                                           ": in use by process " + std::to_string(other.pid())});
    EXPECT_FALSE(fax.portOpen());
    EXPECT_TRUE(modem.commands().empty());
}

TEST_F(PortLockTest, StaleLocksAreTakenOver)
{
    // A process that has ended: its PID names nobody now.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // Also our own PID when no port of ours holds the lock: an earlier
    // process had the same PID.
    const std::string stale[] = {lockText(gone), std::to_string(gone), "garbage\n", "", lockText(::getpid())};
    for (const auto& text : stale) {
        writeFile(lockFile(), text);
        // Unreadable locks count as stale once they are not being written.
        std::filesystem::last_write_time(lockFile(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
        SerialPort port(locks.path());
        EXPECT_TRUE(port.open(modem.devicePath(), {}).opened) << text;
        // Taking over rewrites the lock with this process's PID.
        EXPECT_EQ(readFile(lockFile()), lockText(::getpid())) << text;
    }

    // An empty lock just made may be another program's, still writing it.
    writeFile(lockFile(), "");
    SerialPort port(locks.path());
    // A freshly written empty lock is treated as another program's lock still being written. The
    // open fails as in use, with holder 0 because no PID can be read.
    const PortOpenResult r = port.open(modem.devicePath(), {});
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(r.inUse);
    EXPECT_EQ(r.holder, 0);
}

TEST_F(PortLockTest, FolderWithoutRoomForALockLeavesTheExclusiveFlagAlone)
{
    // The lock folder does not exist, so no lock can be made. The port still opens and sets the
    // exclusive flag.
    SerialPort port(locks.file("missing"));
    ASSERT_TRUE(port.open(modem.devicePath(), {}).opened);
    EXPECT_EQ(exclusiveFlag(modem.devicePath()), true);
    // Nothing was created in the parent folder.
    EXPECT_TRUE(namesIn(locks.path()).empty());
}

} // namespace
} // namespace orv::test
