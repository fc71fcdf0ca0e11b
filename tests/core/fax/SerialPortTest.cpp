#include "FaxTestSupport.h"

#include "core/fax/SerialPort.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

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
    EXPECT_EQ(r.notes.size(), flow == fcDSR ? 1u : 0u);

    termios tio{};
    ASSERT_TRUE(modem.terminalSettings(tio));
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & (PARENB | CSTOPB));
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_iflag & (ICRNL | INLCR | IXOFF));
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
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? std::optional<bool>(true) : std::nullopt;
    int exclusive = 0;
    const bool read = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return read ? std::optional<bool>(exclusive != 0) : std::nullopt;
}

TEST(SerialPort, ExclusiveWhileOpenAndReleasedOnClose)
{
    ModemSimulator modem;
    SerialPort port;
    ASSERT_TRUE(port.open(modem.devicePath(), {}).opened);
    EXPECT_EQ(exclusiveFlag(modem.devicePath()), true);
    port.close();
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
    std::this_thread::sleep_for(20ms);
    port.purge();
    EXPECT_EQ(port.read(b, 1ms), ReadResult::NoByte);

    const std::uint8_t data[] = {'A', 'T', '\r'};
    EXPECT_EQ(port.write(data), WriteResult::Written);
    ASSERT_TRUE(modem.waitForCommand("AT", 2s));

    port.close();
    EXPECT_EQ(port.read(b, 1ms), ReadResult::Failed);
    EXPECT_EQ(port.write(data), WriteResult::Failed);
}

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
    EXPECT_LT(threadCpuMs() - cpu, 30.0) << "a wait must sleep in poll(), not spin";

    std::thread aborter([&] {
        std::this_thread::sleep_for(50ms);
        port.abortWait();
    });
    const auto start = std::chrono::steady_clock::now();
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

    modem.send("\x13");
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.write(data), WriteResult::Failed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        modem.send("\x11");
    });
    PortSettings patient = s;
    port.close();
    patient.writeTimeout = 5s;
    ASSERT_TRUE(port.open(modem.devicePath(), patient).opened);
    modem.send("\x13");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(port.write(data), WriteResult::Written);
    releaser.join();
}

} // namespace
} // namespace orv::test
