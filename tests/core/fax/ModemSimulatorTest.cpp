// The simulated modem keeps a real modem's state, so that a driver passing
// against it does what a real one needs. Talked to byte by byte here.
#include "FaxTestSupport.h"

#include "core/fax/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orv::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class SimulatedModem : public testing::Test {
protected:
    void open(ModemScript script = {})
    {
        modem = std::make_unique<ModemSimulator>(std::move(script));
        PortSettings settings;
        settings.flowControl = fcNone;
        ASSERT_TRUE(port.open(modem->devicePath(), settings).opened);
    }

    void write(const std::string& bytes)
    {
        ASSERT_EQ(port.write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), WriteResult::Written);
    }

    // The lines a command brings, its echo included, up to a final result.
    Strings exchange(const std::string& command)
    {
        write(command + "\r");
        return linesUntilFinal();
    }

    Strings linesUntilFinal()
    {
        static const Strings kFinal = {"OK", "ERROR", "NO CARRIER", "CONNECT", "0", "4"};
        Strings lines;
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::uint8_t b = 0;
            if (port.read(b, 50ms) != ReadResult::Byte)
                continue;
            if (b != '\r' && b != '\n') {
                line += static_cast<char>(b);
                continue;
            }
            if (line.empty())
                continue;
            lines.push_back(line);
            if (std::find(kFinal.begin(), kFinal.end(), line) != kFinal.end())
                break;
            line.clear();
        }
        return lines;
    }

    std::unique_ptr<ModemSimulator> modem;
    SerialPort port;
};

TEST_F(SimulatedModem, CommandsFollowTheClassTheCallAndTheEcho)
{
    open();
    struct Step {
        const char* command;
        Strings lines;
    };
    const Step steps[] = {
        {"ATDT0123", {"ATDT0123", "ERROR"}}, // class 0: no fax call
        {"AT+FDT", {"AT+FDT", "ERROR"}},     // no call
        {"AT+FCLASS=2", {"AT+FCLASS=2", "OK"}},
        {"AT+FET=2", {"AT+FET=2", "ERROR"}},
        {"ATE0", {"ATE0", "OK"}},             // echoed before it takes effect
        {"AT+FK", {"OK"}},                    // no echo; no call to end
        {"AT&E1Q0V1S0=0", {"OK"}},            // &E1 is not E1
        {"ATE1", {"OK"}},
        {"ATV0", {"ATV0", "0"}},              // numeric results
        {"AT+FCLASS=?", {"AT+FCLASS=?", "0,1,2", "0"}},
        {"ATXV1", {"ATXV1", "OK"}},
        {"ATDT0123", {"ATDT0123", "+FCON", "+FCSI: \"REMOTE 1\"", "+FDIS:1,5,0,2,0,0,0,7", "OK"}},
        {"AT+FK", {"AT+FK", "+FHNG:2", "OK"}}, // the session ends
        {"AT+FDT", {"AT+FDT", "ERROR"}},
        {"ATE0Z", {"ATE0Z", "OK"}},           // the stored profile again: echo on, class 0
        {"ATDT0123", {"ATDT0123", "ERROR"}},
    };
    for (const auto& step : steps)
        EXPECT_EQ(exchange(step.command), step.lines) << step.command;
}

TEST_F(SimulatedModem, RefusedPageKeepsTheCallAndXonComesWithoutDc2)
{
    ModemScript script;
    script.pageResults = {"+FPTS:2", "+FPTS:1"};
    open(script);
    exchange("AT+FCLASS=2");
    exchange("ATDT0123");
    // EOL, an all-white line, return-to-control, as they go on the line.
    const std::string page = std::string("\x00\x80\xb2\x59\x01\x00\x80", 7) + "\x00\x08\x80\x00\x08\x80\x00\x08\x80";
    for (const char* result : {"+FPTS:2", "+FPTS:1"}) {
        EXPECT_EQ(exchange("AT+FDT").back(), "CONNECT");
        std::uint8_t b = '\n';
        while (b == '\n' && port.read(b, 2s) == ReadResult::Byte) {
        }
        EXPECT_EQ(b, 0x11) << "XON on its own after CONNECT";
        write(page + "\x10\x03");
        EXPECT_EQ(linesUntilFinal(), Strings{"OK"});
        const Strings answer = exchange("AT+FET=2");
        ASSERT_GE(answer.size(), 2u);
        EXPECT_EQ(answer[1], result);
        // Refused: the call stays for the page to come again.
        EXPECT_EQ(modem->inCall(), std::string(result) == "+FPTS:2");
    }
    EXPECT_EQ(modem->pages().size(), 2u);
    EXPECT_EQ(modem->codedLines(), 2);
    EXPECT_EQ(modem->bytesBeforeFirstEol(), "");

    // Whatever comes before the first EOL is page data to a modem, and
    // seen as such.
    exchange("AT+FCLASS=2");
    exchange("ATDT0123");
    EXPECT_EQ(exchange("AT+FDT").back(), "CONNECT");
    write("\x12" + page + "\x10\x03");
    EXPECT_EQ(linesUntilFinal().back(), "OK");
    ASSERT_EQ(modem->pages().size(), 3u);
    EXPECT_EQ(modem->bytesBeforeFirstEol(), "\x12");
}

TEST_F(SimulatedModem, ClosingThePortDropsTheCallAndACharacterEndsADial)
{
    ModemScript script;
    script.dialAnswer = {};
    open(script);
    exchange("AT+FCLASS=2");
    write("ATDT0123\r");
    ASSERT_TRUE(modem->waitFor([](const ModemSimulator& m) { return m.inCall(); }, 2s));
    // Any character ends the dial; the command it began is lost.
    EXPECT_EQ(exchange("ATH0"), (Strings{"ATDT0123", "NO CARRIER"}));
    EXPECT_FALSE(modem->inCall());

    script.dialAnswer = ModemScript{}.dialAnswer;
    port.close();
    open(script);
    exchange("AT+FCLASS=2");
    exchange("ATDT0123");
    EXPECT_TRUE(modem->inCall());
    port.close();
    EXPECT_TRUE(modem->waitFor([](const ModemSimulator& m) { return m.callsDropped() == 1; }, 2s));
    EXPECT_FALSE(modem->inCall());
    EXPECT_EQ(modem->lineDrops(), 1);
}

TEST_F(SimulatedModem, LinesShorterThanTheScanTimeAreCounted)
{
    ModemScript script;
    script.fdcs = "+FDCS:1,3,0,2,0,0,0,7"; // 9600 bit/s, 40 ms: 384 bits a line
    open(script);
    exchange("AT+FCLASS=2");
    exchange("ATDT0123");
    exchange("AT+FDT");
    // Line 1: an all-white line, 37 bits padded to 40; line 2: the same
    // filled to 48 bytes.
    const std::string shortLine("\xb2\x59\x01\x00\x80", 5);
    const std::string longLine = shortLine.substr(0, 3) + std::string(43, '\0') + std::string("\x00\x80", 2);
    write(std::string("\x00\x80", 2) + shortLine + longLine + std::string("\x00\x08\x80\x00\x08\x80\x00\x08\x80", 9) +
          "\x10\x03");
    EXPECT_EQ(linesUntilFinal().back(), "OK");
    EXPECT_EQ(modem->codedLines(), 2);
    EXPECT_EQ(modem->shortLines(), 1);
    EXPECT_EQ(modem->firstShortLine(), "line 1 of page 1: 40 bits, at least 384 for +FDCS:1,3,0,2,0,0,0,7");
}

} // namespace
} // namespace orv::test
