/*
 * Drives AtCommandLayer against the modem simulator through a real SerialPort, with RecordingHost
 * capturing every report, traced line, sent command and hang-up cause. Each test first makes bytes
 * readable on the port, often sleeping so all of them have arrived. It then calls readLine,
 * waitForText, sendCommand or waitResponse and checks both the return value and what the host saw.
 * Raising the host's aborted flag, from the test body or another thread, is how a stop reaches the
 * layer. Timing checks read the fixture's FastClock at factor 10, so multi-second time-outs take
 * roughly a tenth of their length in real time.
 */
#include "FaxTestSupport.h"

#include "core/fax/AtCommandLayer.h"
#include "core/fax/EFaxError.h"
#include "core/fax/SerialPort.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Host that records each callback in order; with raise set, reportError throws EFaxError after
// recording, so a test can check both the message and the throw.
struct RecordingHost : AtCommandLayer::Host {
    std::vector<std::string> errors;
    std::vector<std::string> lines;
    std::vector<std::string> sent;
    bool raise = false;
    void reportError(const std::string& m) override
    {
        errors.push_back(m);
        if (raise)
            throw EFaxError(m);
    }
    bool yieldAborted() override { return aborted.load(); }
    bool abortSeen() const override { return aborted.load(); }
    // Atomic because tests set it from a second thread while the layer polls it through
    // yieldAborted and abortSeen.
    std::atomic<bool> aborted{false};
    void transmitting(std::string& s) override { sent.push_back(s); }
    void received(std::string& s) override { lines.push_back(s); }
    void hangupSeen(int cause) override { causes.push_back(cause); }
    std::vector<int> causes;
};

class AtLayer : public testing::Test {
protected:
    // Members are built in declaration order, so port, clock and host exist before at takes
    // references to them; the port is opened in the body, once everything is constructed.
    explicit AtLayer(ModemScript script = {}) : modem(std::move(script)), clock(10), at(port, clock, host)
    {
        EXPECT_TRUE(port.open(modem.devicePath(), {}).opened);
    }

    ModemSimulator modem;
    SerialPort port;
    FastClock clock;
    RecordingHost host;
    AtCommandLayer at;
};

TEST_F(AtLayer, LinesKeepTheirCarriageReturnAndLoseLineFeeds)
{
    modem.send("\r\nOK\r\n");
    ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
    // The pause lets the remaining bytes arrive, so each readLine finds its whole line already
    // buffered.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(at.readLine(), "\r");
    EXPECT_EQ(at.readLine(), "OK\r");
    // With nothing left, readLine returns an empty string.
    EXPECT_EQ(at.readLine(), "");
    EXPECT_EQ(host.lines, (std::vector<std::string>{"\r", "OK\r"}));
}

TEST_F(AtLayer, LineCutInTheMiddleIsReadWhole)
{
    modem.send("CONN");
    // The second half arrives 40 ms after the first, while readLine is already waiting, and the
    // two halves come back as one line.
    std::thread rest([&] {
        std::this_thread::sleep_for(40ms);
        modem.send("ECT\r\n");
    });
    ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
    EXPECT_EQ(at.readLine(), "CONNECT\r");
    rest.join();
}

TEST_F(AtLayer, HangupLinesAreCheckedWhereverTheyArrive)
{
    struct Case {
        const char* line;
        const char* error;
    };
    // A null error means no report is expected: cause 0, cause 0 after a space, and an empty
    // cause.
    const Case cases[] = {
        {"+FHNG:0\r\n", nullptr},
        {"+FHNG: 0\r\n", nullptr},
        {"+FHNG:\r\n", nullptr},
        {"+FHNG:11\r\n", "Modem hangup: No Answer (T.30 T1 timeout)"},
        {"+FHNG: 52\r\n", "Modem hangup: No response to MPS repeated 3 times"},
        {"+FHNG:99\r\n", "Modem hangup: Error 99"},
    };
    for (const auto& c : cases) {
        host.errors.clear();
        host.causes.clear();
        modem.send(c.line);
        ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
        std::this_thread::sleep_for(10ms);
        // Only the host's side effects are checked here, not the returned line.
        at.readLine();
        if (c.error)
            EXPECT_EQ(host.errors, std::vector<std::string>{c.error}) << c.line;
        else
            EXPECT_TRUE(host.errors.empty()) << c.line;
        // Every hang-up line tells the owner the call is over, before any report.
        EXPECT_EQ(host.causes.size(), 1u) << c.line;
    }
}

TEST_F(AtLayer, WaitForTextSkipsOtherLinesAndWrapsWhatRaises)
{
    modem.send("\r\nRING\r\n+FCSI: X\r\n");
    // Lines not starting with the text are skipped, and the match comes back without its carriage
    // return.
    EXPECT_EQ(at.waitForText("+FCSI:"), "+FCSI: X");

    // Now the hang-up report throws inside waitForText, which adds its own report naming the
    // awaited text and lets an EFaxError escape.
    host.raise = true;
    modem.send("\r\n+FHNG:11\r\n");
    EXPECT_THROW(at.waitForText("+FDIS:"), EFaxError);
    EXPECT_EQ(host.errors, (std::vector<std::string>{"Modem hangup: No Answer (T.30 T1 timeout)",
                                                     "Error waiting for +FDIS: response"}));
}

TEST_F(AtLayer, ALineWithoutEndIsCutAndCalledGarbage)
{
    // 10 KB without a carriage return, all waiting at once.
    modem.send(std::string(10000, 'x'));
    ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
    std::this_thread::sleep_for(50ms);
    // The line is cut at kMaxLineBytes, 4096 as both the error text and the traced line show, and
    // the cut part is still traced.
    EXPECT_EQ(at.readLine().size(), AtCommandLayer::kMaxLineBytes);
    EXPECT_EQ(host.errors, std::vector<std::string>{"The modem sends garbage: no line end in 4096 bytes"});
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0], std::string(4096, 'x'));
}

TEST_F(AtLayer, AStopEndsAReadUnderAStreamThatNeverPauses)
{
    // Bytes keep coming faster than they are read: only the abort ends
    // the line, long before its length limit.
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        while (streaming)
            modem.send(std::string(64, 'y'));
    });
    ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
    std::this_thread::sleep_for(50ms);
    // The flag is set before the read starts, so under a stream that never pauses the read can
    // only end by noticing it.
    host.aborted = true;
    const std::string line = at.readLine();
    streaming = false;
    stream.join();
    // What the abort cut is traced, but it is no answer.
    EXPECT_EQ(line, "");
    ASSERT_FALSE(host.lines.empty());
    EXPECT_LT(host.lines[0].size(), AtCommandLayer::kMaxLineBytes);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(AtLayer, LineFeedsAloneEndAsGarbageOrAtAStop)
{
    // 10 KB of line feeds, all waiting at once: a reader that skips them
    // before it counts or looks for a stop reads them all, and under a
    // stream that never pauses it would never end.
    struct Case {
        bool stop;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {false, {"The modem sends garbage: no line end in 4096 bytes"}},
        {true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop ? "stop" : "no stop");
        host.errors.clear();
        // Each case sets the flag anew, so the no-stop case can only end through the length limit.
        host.aborted = c.stop;
        modem.send(std::string(10000, '\n'));
        ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(at.readLine(), "");
        EXPECT_EQ(host.errors, c.errors);
        // The read ended early, not when the bytes ran out.
        EXPECT_EQ(port.waitReadable(0ms), WaitResult::Ready);
        // Drops the unread feeds so the next case starts from an empty port.
        port.purge();
    }
}

TEST_F(AtLayer, ALineAStopCutsShortIsNoAnswer)
{
    // "+FHNG:1" of "+FHNG:10": the wrong cause, were it read as a line.
    modem.send("\r\n+FHNG:1");
    ASSERT_EQ(port.waitReadable(2s), WaitResult::Ready);
    std::this_thread::sleep_for(20ms);
    // The leading empty line is consumed first, leaving only the unfinished hang-up text on the
    // port.
    EXPECT_EQ(at.readLine(), "\r");
    std::thread stop([&] {
        std::this_thread::sleep_for(50ms);
        host.aborted = true;
        // abortWait wakes a readLine blocked waiting for more bytes, which then sees the flag.
        port.abortWait();
    });
    const std::string line = at.readLine();
    stop.join();
    EXPECT_EQ(line, "");
    EXPECT_EQ(host.lines.back(), "+FHNG:1");
    // The cut text is traced but never parsed, so neither a cause nor a report reaches the host.
    EXPECT_TRUE(host.causes.empty());
    EXPECT_TRUE(host.errors.empty());
}

class SilentAtLayer : public AtLayer {
protected:
    // The script is built in an immediately invoked lambda because the base constructor takes it
    // as an argument; with silent set, the tests below expect neither an echo nor a response.
    SilentAtLayer() : AtLayer([] {
        ModemScript s;
        s.silent = true;
        return s;
    }()) {}
};

TEST_F(SilentAtLayer, MissingEchoFailsAfterAboutTwoSeconds)
{
    // Elapsed time is read on the fast clock, so the bounds are in its scaled milliseconds, not
    // real ones.
    const auto start = clock.steady();
    at.sendCommand("+FDT");
    const auto elapsed = (clock.steady() - start).count();
    EXPECT_EQ(host.errors, std::vector<std::string>{"Timeout waiting for command echo: AT+FDT"});
    // The command is still sent as AT plus the text and a carriage return, even though no echo
    // comes back.
    EXPECT_EQ(host.sent, std::vector<std::string>{"AT+FDT\r"});
    EXPECT_GE(elapsed, 2200);
    EXPECT_LT(elapsed, 6000);
}

TEST_F(SilentAtLayer, SilenceIsNoResponseAfterTheWholeCount)
{
    const auto start = clock.steady();
    EXPECT_EQ(at.waitResponse(20, 250), "");
    EXPECT_EQ(host.errors, std::vector<std::string>{"No response from modem"});
    // The lower bound equals 20 × 250, the two arguments multiplied, so silence must last that
    // long before the empty answer.
    EXPECT_GE((clock.steady() - start).count(), 5000);
}

} // namespace
} // namespace orv::test
