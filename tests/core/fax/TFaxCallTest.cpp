/*
 * Tests the fax component's calls against a simulated modem. The FaxCall fixture's start builds a
 * fresh ModemSimulator and a TFax bound to it through makeFax, sets the number and identification,
 * and attaches the shared FaxEvents, which records statuses, errors, trace lines and progress.
 * Each test then drives testModem, beginSend, sendPage, endCall or abort and checks three things:
 * the commands the modem received, the page data as decoded by g3topbm, and the recorded events.
 * RefusingPort replaces the serial channel to show how the component behaves when a port opens but
 * takes no settings.
 */
#include "FaxTestSupport.h"

#include "core/fax/PixelBuffer.h"
#include "core/fax/TFax.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace orv::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Statuses = std::vector<TFaxStatus>;

// Call start before touching modem or fax. Loops call start once per case, which replaces both,
// but events outlives them, so a case clears the lists it checks.
class FaxCall : public testing::Test {
protected:
    // The clock factor is how many times faster than real time the component's clock runs. At the
    // default of 10, one real second is ten seconds of the component's clock. The clock pointer is
    // filled in so tests can measure time on that clock.
    void start(ModemScript script = {}, bool abortOnError = true, int clockFactor = 10)
    {
        modem = std::make_unique<ModemSimulator>(std::move(script));
        fax = makeFax(*modem, clockFactor, &clock);
        fax->setPhoneNo("0123456789");
        fax->setFaxIdentification("i-Orvalis");
        // With abortOnError true, each error is answered with an abort, as the fax job does. With
        // false, the error is only recorded and the test sees the component's own failure path.
        events.attach(*fax, abortOnError);
    }

    // Whatever a test sends, every coded line lasts the negotiated minimum.
    void TearDown() override
    {
        // Only runs once a test has called start. Tests that build their own TFax leave modem null
        // and skip the check.
        if (modem) {
            EXPECT_EQ(modem->shortLines(), 0) << modem->firstShortLine();
        }
    }

    // Sends one page through a fresh call; the decoded page must be the
    // bitmap as scaled by the component.
    void expectPageDecodes(const std::string& data, const MonoBitmap& page, const FaxRect& rect)
    {
        std::string why;
        const auto decoded = decodeWithG3topbm(data, 1728, &why);
        ASSERT_TRUE(decoded) << why;
        // The expected page uses the component's scale factors as they stand now, so call this
        // after sendPage, once any automatic scaling has chosen them.
        EXPECT_EQ(firstDifference(expectedFaxPage(page, rect, fax->scaleFactorX(), fax->scaleFactorY()), *decoded), "");
    }

    FaxEvents events;
    std::unique_ptr<ModemSimulator> modem;
    // Null until start. It points at the clock the component reads, for measuring its elapsed
    // time.
    FastClock* clock = nullptr;
    std::unique_ptr<TFax> fax;
    // Half a fax line wide: at the default scale of 2 it fills the 1728 pixels the decoder
    // expects.
    const MonoBitmap page = noisePage(864, 24, 11);
    const FaxRect rect{0, 0, 864, 24};
};

TEST_F(FaxCall, PropertiesStartAtTheirDefaults)
{
    // Built without a modem or port, so only the defaults are in play.
    TFax f;
    EXPECT_EQ(f.status(), fsIdle);
    EXPECT_EQ(f.dialType(), dtTone);
    EXPECT_EQ(f.faxDevice(), fdCOM1);
    EXPECT_EQ(f.faxMode(), fmFine);
    EXPECT_EQ(f.flowControl(), fcXOFF);
    EXPECT_EQ(f.modemInitStr(), "&E1Q0V1S0=0");
    EXPECT_EQ(f.modemResetStr(), "Z");
    EXPECT_TRUE(f.scaleAuto());
    EXPECT_EQ(f.scaleFactorX(), 2);
    EXPECT_EQ(f.scaleFactorY(), 2);
    EXPECT_EQ(f.pageNumber(), 0);
    EXPECT_EQ(f.minLineBytes(), 0);
    EXPECT_TRUE(f.curSessionParameters().empty() && f.negotiationParameters().empty() && f.remoteStationID().empty());
    EXPECT_TRUE(f.deviceName().empty());
    EXPECT_FALSE(f.portOpen());
    EXPECT_EQ(f.pageWidth(), 1728);
    EXPECT_EQ(f.pageHeight(), 2287);
    f.setFaxMode(fmNormal);
    EXPECT_EQ(f.pageWidth(), 1728);
    // Normal mode halves the fine height: 2287 / 2 gives 1143, rounded down.
    EXPECT_EQ(f.pageHeight(), 1143);
    EXPECT_EQ(TFax::deviceFor(fdCOM1), "/dev/ttyS0");
    EXPECT_EQ(TFax::deviceFor(fdCOM10), "/dev/ttyS9");
    // A device value past the known ports maps to no path rather than a guess.
    EXPECT_EQ(TFax::deviceFor(static_cast<TFaxDevice>(10)), std::nullopt);
}

TEST_F(FaxCall, ModemTestThenOnePageFax)
{
    start();
    ASSERT_TRUE(fax->testModem());
    // The user's init string comes first, then E1V1Q0 is forced, then the class query. The test
    // ends with a reset and the port closed.
    EXPECT_EQ(modem->commands(), (Strings{"AT&E1Q0V1S0=0", "ATE1V1Q0", "AT+FCLASS=?", "ATZ"}));
    EXPECT_EQ(events.statusList(), (Statuses{fsDeviceOpen, fsModemSetup, fsDeviceClose, fsIdle}));
    EXPECT_FALSE(fax->portOpen());

    ASSERT_TRUE(fax->beginSend());
    EXPECT_EQ(fax->status(), fsWaitingForPage);
    // The station ID is kept as the modem sent it, leading space and quotes included.
    EXPECT_EQ(fax->remoteStationID(), " \"REMOTE 1\"");
    EXPECT_EQ(fax->negotiationParameters(), "1,5,0,2,0,0,0,7");
    EXPECT_EQ(fax->pageNumber(), 1);
    ASSERT_TRUE(fax->sendPage(page, rect, false));

    EXPECT_TRUE(events.errorList().empty()) << events.errorList().front();
    // A single-page call sends AT+FET=2 after its page and then resets. No AT+FK is sent when the
    // call ends normally.
    EXPECT_EQ(modem->commands(),
              (Strings{"AT&E1Q0V1S0=0", "ATE1V1Q0", "AT+FCLASS=?", "ATZ", "AT&E1Q0V1S0=0", "ATE1V1Q0", "AT+FCLASS=?",
                       "AT+FCLASS=2", "AT+FLID=\"i-Orvalis\"", "AT+FDCC=1", "ATDT0123456789", "AT+FDT", "AT+FET=2",
                       "ATZ"}));
    EXPECT_EQ(events.statusList(),
              (Statuses{fsDeviceOpen, fsModemSetup, fsDeviceClose, fsIdle, fsDeviceOpen, fsModemSetup, fsDialling,
                        fsWaitingForConnect, fsWaitingForPage, fsSendingPage, fsDeviceClose, fsIdle}));
    EXPECT_FALSE(fax->portOpen());
    // The session parameters come from the modem's +FDCS answer, not from the +FDIS capabilities
    // shown as negotiation parameters.
    EXPECT_EQ(fax->curSessionParameters(), "1,5,0,2,0,0,0,0");
    EXPECT_EQ(fax->faxMode(), fmFine);
    EXPECT_EQ(fax->scaleFactorX(), 2);

    const Strings pages = modem->pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(modem->strayDles(), 0);
    // The page starts with its EOL: a DC2 written after CONNECT would be
    // page data to the modem.
    EXPECT_EQ(modem->bytesBeforeFirstEol(), "");
    expectPageDecodes(pages[0], page, rect);

    for (const char* line : {"AT+FDT\r", "CONNECT\r", "+FPTS:1\r", "+FHNG:0\r", "OK\r"})
        EXPECT_TRUE(events.traceHas(line)) << line;
    const auto progress = events.progress;
    ASSERT_FALSE(progress.empty());
    // Progress starts at 0, ends at 100 and never goes back.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(FaxCall, ModemWithoutClassTwoIsRefusedAfterItsReset)
{
    ModemScript script;
    // The class list has no 2, so the test fails, but the modem is still reset and the port
    // closed.
    script.classAnswer = {"0,1", "OK"};
    start(script, false);
    EXPECT_FALSE(fax->testModem());
    EXPECT_EQ(events.errorList(), Strings{"Modem not capable of Class 2 fax operation"});
    EXPECT_EQ(modem->commands().back(), "ATZ");
    EXPECT_FALSE(fax->portOpen());
}

TEST_F(FaxCall, FailedDialsAreReportedWithTheModemsAnswer)
{
    struct Case {
        Strings dialAnswer;
        Strings errors;
        TFaxStatus status;
    };
    // The fax job answers errors with an abort: the first one resets the
    // modem and closes the port, a second one finds it closed.
    const Case cases[] = {
        {{"BUSY"}, {"Unable to connect. Response: BUSY"}, fsDeviceClose},
        {{"NO CARRIER"}, {"Unable to connect. Response: NO CARRIER"}, fsDeviceClose},
        // The hang-up line is reported when read, then again as the answer.
        {{"+FHNG:11"}, {"Modem hangup: No Answer (T.30 T1 timeout)", "Unable to connect. Response: +FHNG:11"}, fsAborted},
    };
    // For +FHNG:11 two errors arrive. The first abort resets and closes the port; the second abort
    // finds the port closed and only sets fsAborted, so the status ends there instead of at
    // fsDeviceClose.
    for (const auto& c : cases) {
        ModemScript script;
        script.dialAnswer = c.dialAnswer;
        // Errors gather in the fixture's events across cases, so each case starts from an empty
        // list.
        events.errors.clear();
        start(script);
        EXPECT_FALSE(fax->beginSend()) << c.dialAnswer[0];
        EXPECT_EQ(events.errorList(), c.errors);
        EXPECT_FALSE(fax->portOpen());
        EXPECT_EQ(fax->status(), c.status) << c.dialAnswer[0];
        EXPECT_EQ(modem->commands().back(), "ATZ");
    }
}

TEST_F(FaxCall, RefusedPagesAreSentAgainUpToThreeTimes)
{
    struct Case {
        Strings results;
        bool sent;
        std::size_t transmissions;
    };
    // Traced from the cases: results 1, 3 and 5 end the page, while 2 and 4 send it again. Fields
    // after the code, as in "2,0,0,0", do not change the outcome. A third refusal gives up.
    const Case cases[] = {
        {{"+FPTS:2,0,0,0", "+FPTS:2", "+FPTS:1"}, true, 3},
        {{"+FPTS:3"}, true, 1},
        {{"+FPTS:4", "+FPTS:5"}, true, 2},
        {{"+FPTS:2", "+FPTS:2", "+FPTS:2"}, false, 3},
    };
    for (const auto& c : cases) {
        ModemScript script;
        script.pageResults = c.results;
        // The modem announces its parameters before every transmission, so each retry gets a
        // +FDCS.
        script.fdcsEveryPage = true;
        events.errors.clear();
        start(script, false);
        ASSERT_TRUE(fax->beginSend());
        EXPECT_EQ(fax->sendPage(page, rect, false), c.sent) << c.results[0];
        const Strings pages = modem->pages();
        ASSERT_EQ(pages.size(), c.transmissions);
        // Every transmission of a refused page is byte for byte the first one.
        for (const auto& p : pages)
            EXPECT_EQ(p, pages[0]);
        EXPECT_EQ(events.errorList(), c.sent ? Strings{} : Strings{"Too many bad pages. Transmission aborted."});
        // Given up or not, the call is ended and the modem reset. A refused
        // page leaves the call up: giving up ends the session first.
        const Strings cmds = modem->commands();
        EXPECT_EQ(cmds.back(), "ATZ");
        // Giving up ends the session with AT+FK exactly once. An accepted page needs none.
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+FK"), c.sent ? 0 : 1);
        EXPECT_FALSE(modem->inCall());
        EXPECT_EQ(modem->callsDropped(), 0);
        EXPECT_FALSE(fax->portOpen());
    }
}

TEST_F(FaxCall, FirstPageParametersSetModeAndLineLength)
{
    // Cases, checked against their bytes: 9600 bit/s for 20 ms is 24 bytes. 14400 bit/s for 40 ms
    // is 72. A scan-time code of 9 gives the 48 bytes of 40 ms at 9600. A rate code of 9 gives
    // 14400 at 5 ms, which is 9 bytes. An empty first field still leaves the mode fine.
    struct Case {
        const char* fdcs;
        TFaxMode mode;
        int minLineBytes;
    };
    // Bytes of a whole line with its EOL: rate x scan time / 8 bits.
    const Case cases[] = {
        {"+FDCS:0,3,0,2,0,0,0,4", fmNormal, 24}, // 9600 bit/s, 20 ms: 192 bits
        {"+FDCS:1,5", fmFine, 72},               // no ST: the longest scan time, 40 ms
        {"+FDCS:1,3,0,2,0,0,0,9", fmFine, 48},   // ST beyond 7 read as 7: 384 bits
        {"+FDCS:,9,0,2,0,0,0,1", fmFine, 9},     // VR empty is fine; BR above 5 is 5
        {"+FDCS:1,0,0,2,0,0,0,1", fmFine, 2},    // 2400 bit/s, 5 ms: 12 bits
    };
    // White lines are the shortest a page has: every one needs the fill.
    MonoBitmap sparse(864, 24);
    // One small black rectangle; all other lines are white.
    sparse.fillRect({100, 3, 140, 5}, true);
    for (const auto& c : cases) {
        ModemScript script;
        script.fdcs = c.fdcs;
        start(script);
        ASSERT_TRUE(fax->beginSend());
        ASSERT_TRUE(fax->sendPage(sparse, rect, false)) << c.fdcs;
        EXPECT_EQ(fax->faxMode(), c.mode) << c.fdcs;
        // At 2400 bit/s for 5 ms the line is 12 bits, which is 1.5 bytes, and the expected 2 shows
        // the count is rounded up.
        EXPECT_EQ(fax->minLineBytes(), c.minLineBytes) << c.fdcs;
        const Strings pages = modem->pages();
        ASSERT_EQ(pages.size(), 1u);
        // The modem timed every line against the scan time it announced.
        EXPECT_EQ(modem->codedLines(), rect.height() * fax->scaleFactorY()) << c.fdcs;
        EXPECT_EQ(modem->shortLines(), 0) << modem->firstShortLine();
        expectPageDecodes(pages[0], sparse, rect);
    }
}

TEST_F(FaxCall, SecondPageKeepsTheFirstPagesParameters)
{
    ModemScript script;
    script.fdcs = "+FDCS:0,3,0,2,0,0,0,4";
    script.fdcsEveryPage = true;
    start(script);
    ASSERT_TRUE(fax->beginSend());
    // More pages follow, so AT+FET=0 goes out, the page number moves to 2 and the port stays open.
    ASSERT_TRUE(fax->sendPage(page, rect, true));
    EXPECT_EQ(fax->status(), fsWaitingForPage);
    EXPECT_EQ(fax->pageNumber(), 2);
    EXPECT_TRUE(fax->portOpen());
    const MonoBitmap second = noisePage(864, 10, 12);
    ASSERT_TRUE(fax->sendPage(second, {0, 0, 864, 10}, false));
    // Still the 24 bytes of 9600 bit/s for 20 ms, taken from the first page's parameters.
    EXPECT_EQ(fax->minLineBytes(), 24);
    const Strings cmds = modem->commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+FET=0"), 1);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+FET=2"), 1);
    const Strings pages = modem->pages();
    ASSERT_EQ(pages.size(), 2u);
    expectPageDecodes(pages[1], second, {0, 0, 864, 10});
    // After the last page the status reaches fsIdle, and the port was closed on the way.
    EXPECT_EQ(fax->status(), fsIdle);
}

TEST_F(FaxCall, FirstPageSentAgainWithoutNewParameters)
{
    // Modems that report +FDCS only when the parameters change go straight
    // to CONNECT for a page sent again.
    ModemScript script;
    script.fdcsEveryPage = false;
    script.pageResults = {"+FPTS:2", "+FPTS:1"};
    start(script);
    ASSERT_TRUE(fax->beginSend());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(fax->sendPage(page, rect, false));
    // Four real seconds are forty on the component's clock at factor 10. The resend must go on at
    // CONNECT without waiting for a +FDCS that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    EXPECT_EQ(modem->pages().size(), 2u);
    EXPECT_TRUE(events.errorList().empty());
}

TEST_F(FaxCall, ReceiverWithoutIdentificationIsReached)
{
    // The called station's identification is optional: its answer may
    // start with its capabilities.
    ModemScript script;
    script.dialAnswer = {"+FCON", "+FDIS:0,3,0,2,0,0,0,5", "OK"};
    start(script);
    const auto before = clock->steady();
    ASSERT_TRUE(fax->beginSend());
    // A reading in milliseconds, so under ten seconds of the component's clock.
    EXPECT_LT((clock->steady() - before).count(), 10000) << "the wait for +FCSI swallowed the answer";
    EXPECT_EQ(fax->remoteStationID(), "");
    EXPECT_EQ(fax->negotiationParameters(), "0,3,0,2,0,0,0,5");
    EXPECT_EQ(fax->status(), fsWaitingForPage);
    EXPECT_TRUE(fax->sendPage(page, rect, false));
    EXPECT_TRUE(events.errorList().empty()) << events.errorList().front();
    EXPECT_EQ(modem->pages().size(), 1u);
}

TEST_F(FaxCall, HangupCauseAfterTheLastPageFailsTheSend)
{
    struct Case {
        Strings hangup;
        bool abortOnError;
        bool sent;
        Strings errors;
    };
    // A space after the colon is accepted. Cause 0 is a normal end. Cause 54 fails the send under
    // both error settings even though the page went out.
    const Case cases[] = {
        {{"+FHNG:0", "OK"}, true, true, {}},
        {{"+FHNG: 0", "OK"}, false, true, {}},
        // The page went out, but the receiver never confirmed it.
        {{"+FHNG:54", "OK"}, true, false, {"Modem hangup: No response to EOP repeated 3 times"}},
        {{"+FHNG:54", "OK"}, false, false, {"Modem hangup: No response to EOP repeated 3 times"}},
    };
    for (const auto& c : cases) {
        ModemScript script;
        script.hangupAnswer = c.hangup;
        events.errors.clear();
        start(script, c.abortOnError);
        ASSERT_TRUE(fax->beginSend());
        EXPECT_EQ(fax->sendPage(page, rect, false), c.sent) << c.hangup[0];
        EXPECT_EQ(events.errorList(), c.errors);
        EXPECT_FALSE(fax->portOpen());
        EXPECT_EQ(modem->commands().back(), "ATZ");
    }
}

TEST_F(FaxCall, PhaseBFailuresEndThePage)
{
    struct Case {
        const char* hangup;
        const char* error;
    };
    const Case cases[] = {
        {"+FHNG:25", "Modem hangup: DCS sent three times without response"},
        {"+FHNG:27", "Modem hangup: Failure to train at 2400 bps or +FMINSP value"},
    };
    for (const auto& c : cases) {
        ModemScript script;
        script.fdtFailure = {c.hangup, "OK"};
        events.errors.clear();
        start(script);
        ASSERT_TRUE(fax->beginSend());
        const auto before = std::chrono::steady_clock::now();
        // The failure comes in answer to AT+FDT, so no page data is ever written, and it must
        // arrive within five real seconds.
        EXPECT_FALSE(fax->sendPage(page, rect, false)) << c.hangup;
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        EXPECT_EQ(events.errorList(), Strings{c.error});
        EXPECT_TRUE(modem->pages().empty());
        // The modem hung up by itself: no session left to end, just the reset.
        const Strings cmds = modem->commands();
        EXPECT_EQ(cmds.back(), "ATZ");
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+FK"), 0);
        EXPECT_FALSE(fax->portOpen());
    }
}

TEST_F(FaxCall, PulseDialling)
{
    start();
    fax->setDialType(dtPulse);
    // The comma goes into the dial string unchanged, and pulse dialling uses ATDP.
    fax->setPhoneNo("0,0123456789");
    ASSERT_TRUE(fax->beginSend());
    const Strings cmds = modem->commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "ATDP0,0123456789"), cmds.end());
}

TEST_F(FaxCall, DialStringAndIdentificationCarryNoCommandsOfTheirOwn)
{
    start();
    // Filtering turns "01 23;H\r+FCLASS=0" into 0123+CA0: spaces, ';', 'H', the CR, 'F', 'L', 'S'
    // and '=' are dropped. The identification loses its quotes and its CR.
    fax->setPhoneNo("01 23;H\r+FCLASS=0");
    fax->setFaxIdentification("my \"fax\"\r");
    ASSERT_TRUE(fax->beginSend());
    const Strings cmds = modem->commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "AT+FLID=\"my fax\""), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "ATDT0123+CA0"), cmds.end());
    for (const auto& c : cmds) {
        EXPECT_EQ(c.find(';'), std::string::npos) << c;
        // A CR left in either string would have split one command into two, and the second would
        // not start with AT.
        EXPECT_EQ(c.rfind("AT", 0), 0u) << "a command of its own: " << c;
    }
}

TEST_F(FaxCall, PageWithoutACallSendsNothing)
{
    start();
    // Without beginSend, sendPage writes nothing and raises no status.
    EXPECT_FALSE(fax->sendPage(page, rect, false));
    EXPECT_TRUE(modem->commands().empty());
    EXPECT_TRUE(events.statusList().empty());
}

TEST_F(FaxCall, AbortOnAClosedPortOnlySetsTheStatus)
{
    start();
    // With nothing open, abort only reports fsAborted. The next testModem opens the port normally,
    // unlike after fsError.
    fax->abort();
    EXPECT_EQ(events.statusList(), Statuses{fsAborted});
    EXPECT_TRUE(modem->commands().empty());
    // An aborted component opens again.
    EXPECT_TRUE(fax->testModem());
}

TEST_F(FaxCall, EndCallResetsAndCloses)
{
    start();
    ASSERT_TRUE(fax->beginSend());
    fax->endCall();
    EXPECT_EQ(modem->commands().back(), "ATZ");
    EXPECT_FALSE(fax->portOpen());
    EXPECT_EQ(fax->status(), fsDeviceClose);
    // The status stays until a test or a call sets it idle again.
    EXPECT_FALSE(fax->beginSend());
    fax->endCall();
    EXPECT_EQ(fax->status(), fsDeviceClose);
}

TEST_F(FaxCall, StoredProfileOrInitStringCannotTurnTheDialogueOff)
{
    struct Case {
        bool echo, verbose, quiet;
        const char* init;
    };
    // Echo off, numeric results or no results in the stored profile (which
    // ATZ brings back between the test and the call), or set by the user's
    // initialisation.
    const Case cases[] = {
        {false, true, false, ""},  {true, false, false, ""},       {false, false, true, ""},
        {true, true, false, "E0"}, {true, true, false, "E0Q1V0"}, {false, false, false, "S0=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("echo ") + (c.echo ? "on" : "off") + (c.verbose ? ", words" : ", numbers") +
                     (c.quiet ? ", quiet" : "") + ", init " + c.init);
        ModemScript script;
        script.echo = c.echo;
        script.verbose = c.verbose;
        script.quiet = c.quiet;
        events.errors.clear();
        start(script, false);
        // An empty init string keeps the default.
        if (*c.init)
            fax->setModemInitStr(c.init);
        // Without a handler an error raises EFaxError, so any failure in this case surfaces as an
        // exception.
        fax->onError = nullptr;
        EXPECT_TRUE(fax->testModem());
        ASSERT_TRUE(fax->beginSend());
        EXPECT_TRUE(fax->sendPage(page, rect, false));
        EXPECT_TRUE(events.errorList().empty()) << events.errorList().front();
        EXPECT_EQ(modem->pages().size(), 1u);
        // Right after the user's string, whatever it says.
        const Strings cmds = modem->commands();
        ASSERT_GE(cmds.size(), 2u);
        // cmds[0] is the init string, default or the user's. E1V1Q0 always comes next, so neither
        // the profile nor the init string can switch off echo or word results.
        EXPECT_EQ(cmds[1], "ATE1V1Q0");
    }
}

TEST_F(FaxCall, ModemThatNeverEchoesRaisesWithoutHandler)
{
    ModemScript script;
    script.silent = true;
    start(script);
    fax->onError = nullptr;
    try {
        fax->testModem();
        ADD_FAILURE() << "no error";
    } catch (const EFaxError& e) {
        // The echo wait on the class query is the first wait to give up.
        EXPECT_STREQ(e.what(), "Timeout waiting for command echo: AT+FCLASS=?");
    }
    // The raised error leaves the status at fsError.
    EXPECT_EQ(fax->status(), fsError);
}

TEST_F(FaxCall, ANormalLinesReceiverGetsAFinePageAtItsLength)
{
    // The far end accepts 3.85 lines/mm only: the page drawn for 7.7 goes
    // out with every other line, whatever its scale.
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        ModemScript script;
        script.fdcs = "+FDCS:0,5,0,2,0,0,0,0";
        start(script);
        fax->setScaleAuto(false);
        fax->setScaleFactorX(scale);
        fax->setScaleFactorY(scale);
        for (int call = 0; call < 2; ++call) {
            ASSERT_TRUE(fax->beginSend());
            ASSERT_TRUE(fax->sendPage(page, rect, false));
            EXPECT_EQ(fax->faxMode(), fmNormal);
        }
        // The expected normal page keeps the even rows of the fine one. For example, scale 3 gives
        // 72 fine rows and 36 normal rows, and (h + 1) / 2 keeps the last row when h is odd.
        const MonoBitmap fine = expectedFaxPage(page, rect, scale, scale);
        MonoBitmap normal(fine.width(), (fine.height() + 1) / 2);
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < fine.width(); ++x)
                normal.setBlack(x, y, fine.black(x, 2 * y));
        const Strings pages = modem->pages();
        ASSERT_EQ(pages.size(), 2u);
        for (const auto& data : pages) {
            std::string why;
            const auto decoded = decodeWithG3topbm(data, 1728, &why);
            ASSERT_TRUE(decoded) << why;
            EXPECT_EQ(firstDifference(normal, *decoded), "");
        }
        // Each call asks for fine lines again: the page is still drawn so.
        const Strings cmds = modem->commands();
        // Both calls ask for fine lines, even though the first call ended in normal mode.
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+FDCC=1"), 2);
    }
}

// User plus system CPU for the whole process, simulator threads included: seconds times 1e3 plus
// microseconds divided by 1e3.
double processCpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

TEST_F(FaxCall, SilentModemIsNoResponseAfterAMinuteWithoutBurningCpu)
{
    ModemScript script;
    // The class query gets no answer at all. At clock factor 60, the minute of waiting is about
    // one real second.
    script.answers = {{"+FCLASS=?", {}}};
    start(script, false, 60);
    const auto begin = clock->steady();
    const double cpu = processCpuMs();
    const auto wall = std::chrono::steady_clock::now();
    EXPECT_FALSE(fax->testModem());
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    EXPECT_EQ(events.errorList(), (Strings{"No response from modem", "Modem not capable of Class 2 fax operation"}));
    EXPECT_GE((clock->steady() - begin).count(), 60000);
    // A blocking wait uses little CPU. A loop that polls would use close to all of the wall time.
    EXPECT_LT(processCpuMs() - cpu, 0.25 * wallMs) << "waiting must block, not poll in a loop";
}

TEST_F(FaxCall, ModemThatNeverStartsTheDataTimesOut)
{
    ModemScript script;
    // At clock factor 50, the 240000 ms of component time checked below take about 4.8 real
    // seconds.
    script.dataStart = 0;
    start(script, true, 50);
    ASSERT_TRUE(fax->beginSend());
    const auto begin = clock->steady();
    EXPECT_FALSE(fax->sendPage(page, rect, false));
    EXPECT_GE((clock->steady() - begin).count(), 240000);
    EXPECT_EQ(events.errorList(), Strings{"Timeout waiting for fax start"});
    // Nothing of the page reached the modem, since data never started.
    EXPECT_TRUE(modem->openPage().empty());
    EXPECT_FALSE(fax->portOpen());
}

TEST_F(FaxCall, ResponsesCutInTheMiddleStillMakeACall)
{
    ModemScript script;
    // Each modem response arrives in pieces 30 ms apart, so lines must be put together across
    // reads.
    script.splitPause = 30ms;
    start(script);
    ASSERT_TRUE(fax->beginSend());
    EXPECT_EQ(fax->negotiationParameters(), "1,5,0,2,0,0,0,7");
    EXPECT_TRUE(fax->sendPage(page, rect, false));
    EXPECT_TRUE(events.errorList().empty());
    EXPECT_EQ(modem->pages().size(), 1u);
}

TEST_F(FaxCall, PortThatCannotOpenRaisesOrCallsTheHandler)
{
    start();
    fax->setDeviceName("/dev/nonexistent-fax");
    fax->onError = nullptr;
    try {
        fax->beginSend();
        ADD_FAILURE() << "no error";
    } catch (const EFaxError& e) {
        EXPECT_STREQ(e.what(), "Unable to open /dev/nonexistent-fax");
    }
    // The exception left the status at fsError: nothing opens until an abort.
    EXPECT_EQ(fax->status(), fsError);
    fax->setDeviceName(modem->devicePath());
    EXPECT_FALSE(fax->testModem());
    EXPECT_TRUE(modem->commands().empty());

    start();
    // The new fax reuses the fixture's events, so earlier statuses are cleared before the list is
    // checked.
    events.statuses.clear();
    fax->setDeviceName("/dev/nonexistent-fax");
    // Attaches again with abortOnError false, so the open failure is reported through the handler
    // as fsError and then fsIdle.
    events.attach(*fax, false);
    EXPECT_FALSE(fax->beginSend());
    EXPECT_EQ(events.errorList(), Strings{"Unable to open /dev/nonexistent-fax"});
    EXPECT_EQ(events.statusList(), (Statuses{fsError, fsIdle}));

    // With an empty device name the fax device is used, and value 12 has no path.
    fax->setDeviceName("");
    fax->setFaxDevice(static_cast<TFaxDevice>(12));
    EXPECT_FALSE(fax->testModem());
    EXPECT_EQ(events.errorList().back(), "Invalid fax communications port");
}

// A port that opens but refuses every setting.
class RefusingPort : public ByteChannel {
public:
    PortOpenResult open(const std::string&, const PortSettings&) override
    {
        m_open = true;
        PortOpenResult r;
        r.opened = true;
        // The port counts as open, but reading and setting its state both fail. Every other call
        // below does nothing, reads return no byte and waits time out.
        r.failedSteps = {PortStep::GetState, PortStep::SetState};
        return r;
    }
    void close() override { m_open = false; }
    void hangUp() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    ReadResult read(std::uint8_t&, std::chrono::milliseconds) override { return ReadResult::NoByte; }
    WriteResult write(std::span<const std::uint8_t>) override { return WriteResult::Written; }
    WriteResult writeWithin(std::span<const std::uint8_t>, std::chrono::milliseconds) override { return WriteResult::Written; }
    void purge() override {}
    std::optional<PortStep> setOutputXonXoff(bool) override { return std::nullopt; }
    WaitResult waitReadable(std::chrono::milliseconds) override { return WaitResult::TimedOut; }
    WaitResult waitAbort(std::chrono::milliseconds) override { return WaitResult::TimedOut; }
    void abortWait() noexcept override {}
    void clearAbort() noexcept override {}

private:
    bool m_open = false;
};

TEST(FaxPort, SettingsRefusedMeansFalseNotAnException)
{
    // A plain TEST, so the fixture's TearDown check does not run here.
    TFax fax(std::make_unique<RefusingPort>(), std::make_unique<FastClock>(100));
    FaxEvents events;
    events.attach(fax, false);
    fax.onError = nullptr;
    EXPECT_NO_THROW(EXPECT_FALSE(fax.beginSend()));
    EXPECT_FALSE(fax.portOpen());
    // Refused settings give fsError and a false return with no exception, even without a handler.
    // The port is then closed.
    EXPECT_EQ(events.statusList(), (Statuses{fsDeviceOpen, fsError, fsIdle, fsDeviceClose}));
}

TEST_F(FaxCall, HangupDuringThePageStopsIt)
{
    start();
    const MonoBitmap big = noisePage(1728, 400, 3, 30);
    ASSERT_TRUE(fax->beginSend());
    fax->setScaleAuto(false);
    fax->setScaleFactorX(1);
    fax->setScaleFactorY(1);
    std::thread hangup([&] {
        // The hang-up comes once more than 2000 bytes of the page have reached the modem, well
        // into the 400 rows at scale 1.
        if (modem->waitFor([](const ModemSimulator& m) { return m.openPage().size() > 2000; }, 20s))
            modem->hangUp(50);
    });
    EXPECT_FALSE(fax->sendPage(big, {0, 0, 1728, 400}, false));
    hangup.join();
    EXPECT_EQ(events.errorList(), Strings{"Modem hangup: Unspecified Transmit Phase D error"});
    EXPECT_FALSE(fax->portOpen());
    // The cut page never closes, so the modem keeps no page.
    EXPECT_TRUE(modem->pages().empty());
}

TEST_F(FaxCall, XoffFromTheModemHoldsThePageData)
{
    ModemScript script;
    // The modem sends XOFF after 1500 bytes and holds it for 400 ms.
    script.xoffAfterBytes = 1500;
    script.xoffHold = 400ms;
    start(script);
    ASSERT_TRUE(fax->beginSend());
    ASSERT_TRUE(fax->sendPage(page, rect, false));
    // No byte arrived while the modem held the data, and the page still decodes whole.
    EXPECT_EQ(modem->bytesWhileHeld(), 0);
    ASSERT_EQ(modem->pages().size(), 1u);
    expectPageDecodes(modem->pages()[0], page, rect);
}

} // namespace
} // namespace orv::test
